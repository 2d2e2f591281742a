// The console client on Linux: standard input and output are descriptors
// that poll, read and write take as they are.
#include "terminal.h"

#include <unistd.h>

#include <functional>
#include <utility>

#include "console.h"

namespace telnetdoor {

namespace {

class console final : public callerLink {
 public:
  explicit console(std::function<void()> restore)
      : restore_(std::move(restore)), translate_(isatty(STDOUT_FILENO) != 0) {}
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
    // The board was told the terminal is CP437: drawn so on a terminal,
    // byte by byte, whatever a run happens to spell in UTF-8. A file or
    // pipe gets the board's bytes as they came.
    toCaller += translate_ ? vantrel::cp437ToUtf8(shown) : shown;
  }

 private:
  std::function<void()> restore_;
  bool translate_;
  terminalNegotiator negotiator_;
};

}  // namespace

vantrel::Result<std::unique_ptr<callerLink>> consoleLink() {
  vantrel::Result<std::function<void()>> vt = vantrel::enableConsoleVT();
  if (!vt.err.ok()) return {nullptr, vt.err};
  return {std::make_unique<console>(std::move(vt.value)), {}};
}

}  // namespace telnetdoor
