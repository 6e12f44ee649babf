// Telvax: a command-line text formatter for documents with dot requests. The whole program is
// formatter::run.
#include "formatter/driver.h"

int main(int argc, char** argv) { return formatter::run(argc, argv); }
