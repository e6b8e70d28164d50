#include <cstdio>

int main(int argc, char** argv) {
    std::puts("corvella-cli: nothing to do yet");
    return 0;
}
