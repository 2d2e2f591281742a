// The smallest C++ program linked with the shared C++ library, as the door
// was before it linked the C++ runtime in: a baseline for the door's
// start-up that shows what loading libstdc++ costs.
#include <string>

int main(int argc, char** argv) {
  std::string name(argc > 0 ? argv[0] : "");
  return name.empty() ? 1 : 0;
}
