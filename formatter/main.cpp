// Telvax: a roff-style text formatter. The whole program is formatter::run.
#include "formatter/driver.h"

int main(int argc, char** argv) { return formatter::run(argc, argv); }
