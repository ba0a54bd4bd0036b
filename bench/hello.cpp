// The language's own start-up floor: a C++ hello world.
#include <iostream>

int main() {
    std::cout << "hello 0.1.0\n";
    return 0;
}
