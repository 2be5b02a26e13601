// Placeholder entry point until the update dialog lands.
#include <cstdio>

int main() {
    std::puts("r88vanta-update: placeholder build. The updater is not implemented yet; "
              "nothing was done to any device.");
    return 3;
}
