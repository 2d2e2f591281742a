// The smallest C++ program that links the standard library as the door
// does: the baseline for the door's start-up.
#include <string>

int main(int argc, char** argv) {
  std::string name(argc > 0 ? argv[0] : "");
  return name.empty() ? 1 : 0;
}
