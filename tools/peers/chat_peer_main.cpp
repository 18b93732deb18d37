// A stand-in for the chat client: records how it was started and what arrived on its
// standard input into "record.txt" beside the program (or the file named by
// QERNO_CHATPEER_RECORD), one line each, and runs until its input closes.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  std::string record;
  if (const char* env = std::getenv("QERNO_CHATPEER_RECORD"); env != nullptr && env[0] != '\0') {
    record = env;
  } else {
    record = argv[0];
    const auto slash = record.rfind('/');
    record = (slash == std::string::npos ? std::string(".") : record.substr(0, slash)) + "/record.txt";
  }
  std::ofstream out(record, std::ios::app);
  out << "ARGC " << argc - 1 << "\n";
  for (int i = 1; i < argc; ++i) out << "ARG [" << argv[i] << "]\n";
  out.flush();
  std::string line;
  while (std::getline(std::cin, line)) {
    out << "IN [" << line << "]\n";
    out.flush();
  }
  out << "EOF\n";
  return 0;
}
