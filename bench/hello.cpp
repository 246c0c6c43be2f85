// The floor: the cheapest C++ program that starts and prints a line.
#include <cstdio>

int main() {
  std::puts("hello");
  return 0;
}
