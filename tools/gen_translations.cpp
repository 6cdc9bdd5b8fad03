// Reads translations/<code>.tsv files (key TAB text per line) and writes a C++ source file holding
// them as constant arrays. Runs at build time only; the program never reads these files itself.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Entry
{
    std::string key;
    std::string text;
};

bool validKey(const std::string& key)
{
    if (key.empty())
        return false;
    for (char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

std::string unescape(const std::string& in)
{
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 1 < in.size()) {
            char next = in[++i];
            out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
        } else {
            out += in[i];
        }
    }
    return out;
}

// Octal escapes never run into the following character, unlike hex escapes.
std::string literal(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

bool readTable(const std::string& path, std::vector<Entry>& entries)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << path << ": cannot open\n";
        return false;
    }
    std::string line;
    std::set<std::string> seen;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0)
            line.erase(0, 3);
        if (line.empty() || line[0] == '#')
            continue;
        const auto tab = line.find('\t');
        if (tab == std::string::npos) {
            std::cerr << path << ":" << number << ": missing TAB between key and text\n";
            return false;
        }
        Entry e{line.substr(0, tab), unescape(line.substr(tab + 1))};
        if (!validKey(e.key) || e.text.empty()) {
            std::cerr << path << ":" << number << ": bad key or empty text\n";
            return false;
        }
        if (!seen.insert(e.key).second) {
            std::cerr << path << ":" << number << ": duplicate key " << e.key << "\n";
            return false;
        }
        entries.push_back(std::move(e));
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: gen_translations OUTPUT.cpp TABLE.tsv...\n";
        return 2;
    }
    std::ostringstream out;
    out << "// Generated from app/services/translations/*.tsv. Do not edit.\n"
           "#include \"services/app_translations_table.h\"\n\nnamespace tavlo::translations {\nnamespace {\n";
    std::vector<std::pair<std::string, size_t>> languages;
    for (int i = 2; i < argc; ++i) {
        std::string path = argv[i];
        auto slash = path.find_last_of('/');
        std::string code = path.substr(slash == std::string::npos ? 0 : slash + 1);
        code = code.substr(0, code.find('.'));
        std::vector<Entry> entries;
        if (!readTable(path, entries))
            return 1;
        out << "const Entry k_" << code << "[] = {\n";
        for (const auto& e : entries)
            out << "    {" << literal(e.key) << ", " << literal(e.text) << "},\n";
        out << "};\n";
        languages.emplace_back(code, entries.size());
    }
    out << "} // namespace\n\nconst Language kLanguages[] = {\n";
    for (const auto& [code, count] : languages)
        out << "    {" << literal(code) << ", k_" << code << ", " << count << "},\n";
    out << "};\nconst std::size_t kLanguageCount = " << languages.size() << ";\n} // namespace tavlo::translations\n";

    const std::string text = out.str();
    // Leave an unchanged file alone so the build does not recompile it.
    {
        std::ifstream old(argv[1], std::ios::binary);
        std::stringstream current;
        current << old.rdbuf();
        if (old && current.str() == text)
            return 0;
    }
    std::ofstream file(argv[1], std::ios::binary);
    file << text;
    return file ? 0 : 1;
}
