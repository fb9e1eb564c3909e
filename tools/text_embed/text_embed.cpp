// text_embed <symbol> <input> <output.cpp>
// Writes a C++ source that defines `const std::string_view embedded::<symbol>` holding the
// input file's bytes exactly.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: text_embed <symbol> <input> <output.cpp>\n";
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::cerr << "text_embed: cannot read " << argv[2] << "\n";
        return 1;
    }
    const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    std::ofstream out(argv[3], std::ios::binary);
    out << "// Generated from " << argv[2] << ". Do not edit.\n"
        << "#include <string_view>\n\nnamespace embedded {\n"
        << "extern const std::string_view " << argv[1] << ";\n"
        << "static const char data[] = {";
    for (std::size_t i = 0; i < data.size(); ++i) {
        out << (i % 16 == 0 ? "\n    " : " ") << static_cast<int>(static_cast<signed char>(data[i]))
            << ",";
    }
    out << "\n    0};\n"
        << "const std::string_view " << argv[1] << "{data, " << data.size() << "};\n"
        << "}  // namespace embedded\n";
    return out ? 0 : 1;
}
