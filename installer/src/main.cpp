#include "installer/entry.hpp"

int main(int argc, char** argv) { return installer::main(argc, argv); }
