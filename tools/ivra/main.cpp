// Command-line host: stands in for the host graphics program.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::puts("usage: ivra --help\n(the host commands arrive with the host layer)");
        return 0;
    }
    std::puts("ivra 2.5.0.38: imaging core built; host layer not built yet");
    return 0;
}
