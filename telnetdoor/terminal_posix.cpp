// The console client on Linux: standard input and output are descriptors
// that poll, read and write take as they are.
#include "terminal.h"

#include <unistd.h>

#include <functional>

#include "console.h"

namespace telnetdoor {

namespace {

class console final : public callerLink {
 public:
  console() : restore_(vantrel::enableConsoleVT()), translate_(isatty(STDOUT_FILENO) != 0) {}
  ~console() override {
    if (restore_) restore_();
  }
  handle_t in() const override { return STDIN_FILENO; }
  handle_t out() const override { return STDOUT_FILENO; }
  vantrel::Error fromCaller(std::string_view bytes, std::string& toRemote, std::string&) override {
    return keysForBoard(bytes, toRemote);
  }
  void fromRemote(std::string_view bytes, std::string& toCaller, std::string& toRemote) override {
    std::string shown;
    negotiator_.feed(bytes, shown, toRemote);
    // The door's console rule: CP437 drawn as glyphs on a terminal; a file
    // or pipe gets the board's bytes as they came.
    toCaller += translate_ ? vantrel::toConsoleText(shown) : shown;
  }

 private:
  std::function<void()> restore_;
  bool translate_;
  terminalNegotiator negotiator_;
};

}  // namespace

std::unique_ptr<callerLink> consoleLink() { return std::make_unique<console>(); }

}  // namespace telnetdoor
