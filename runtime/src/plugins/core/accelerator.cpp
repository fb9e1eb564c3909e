/*
 * Turns shortcut text into modifier flags and one canonical key name. The text is split at "+",
 * then each part is tried first as a modifier and next as a key; only the last part may be the
 * key. Parts that fit neither role, or stand in the wrong place, end the parse with an error that
 * quotes the whole text.
 */
#include "plugins/core/accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace runtime::plugins {
namespace {

// std::tolower is undefined for negative values other than EOF, so each char goes through unsigned
// char first.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    return out;
}

// Canonical key names, with the spellings that stand for them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 38> kKeyNames = {{
    {"enter", "Enter"},
    {"return", "Enter"},
    {"space", "Space"},
    {" ", "Space"},
    {"tab", "Tab"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"backspace", "Backspace"},
    {"delete", "Delete"},
    {"del", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "PageUp"},
    {"pagedown", "PageDown"},
    {"up", "Up"},
    {"arrowup", "Up"},
    {"down", "Down"},
    {"arrowdown", "Down"},
    {"left", "Left"},
    {"arrowleft", "Left"},
    {"right", "Right"},
    {"arrowright", "Right"},
    {"minus", "Minus"},
    {"equal", "Equal"},
    {"comma", "Comma"},
    {"period", "Period"},
    {"slash", "Slash"},
    {"backslash", "Backslash"},
    {"semicolon", "Semicolon"},
    {"quote", "Quote"},
    {"backquote", "Backquote"},
    {"bracketleft", "BracketLeft"},
    {"bracketright", "BracketRight"},
    {"plus", "Plus"},
    {"numpadadd", "Plus"},
    {"pgup", "PageUp"},
    {"pgdn", "PageDown"},
}};

// Keys given as a single character. The names match those in kKeyNames, so "-" and "minus" both
// give "Minus".
constexpr std::array<std::pair<char, std::string_view>, 12> kPunctuation = {{
    {'-', "Minus"},
    {'=', "Equal"},
    {',', "Comma"},
    {'.', "Period"},
    {'/', "Slash"},
    {'\\', "Backslash"},
    {';', "Semicolon"},
    {'\'', "Quote"},
    {'`', "Backquote"},
    {'[', "BracketLeft"},
    {']', "BracketRight"},
    {'+', "Plus"},
}};

// Single characters are tried first, so "f" is the letter F and not an incomplete function key. A
// character found in neither group, such as a space, goes on to the name table.
std::optional<std::string> key_name(std::string_view token) {
    if (token.size() == 1) {
        const auto c = static_cast<unsigned char>(token.front());
        if (std::isalnum(c) != 0)
            return std::string(1, static_cast<char>(std::toupper(c)));
        for (const auto& [character, name] : kPunctuation) {
            if (character == token.front())
                return std::string(name);
        }
    }
    const std::string name = lower(token);
    // The length limit leaves one or two digits, so std::stoi can neither fail nor overflow. "f5"
    // and "F05" both give "F5"; "f25" is out of range, matches no name below and gives nothing.
    if (name.size() >= 2 && name.size() <= 3 && name.front() == 'f' &&
        std::all_of(name.begin() + 1, name.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
        const int number = std::stoi(name.substr(1));
        if (number >= 1 && number <= 24)
            return "F" + std::to_string(number);
    }
    for (const auto& [spelling, canonical] : kKeyNames) {
        if (spelling == name)
            return std::string(canonical);
    }
    return std::nullopt;
}

// The flag a modifier name sets, or null.
bool* modifier_of(Accelerator& accelerator, const std::string& name) {
    // Expects a lowercased name. The pointer refers into the accelerator passed in, so it is good
    // only while that object lives.
    if (name == "ctrl" || name == "control" || name == "cmdorctrl" || name == "commandorcontrol" ||
        name == "cmdorcontrol" || name == "commandorctrl") {
        return &accelerator.ctrl;
    }
    if (name == "shift")
        return &accelerator.shift;
    if (name == "alt" || name == "option")
        return &accelerator.alt;
    if (name == "super" || name == "cmd" || name == "command" || name == "meta")
        return &accelerator.super;
    return nullptr;
}

Error invalid(std::string_view text, const std::string& why) {
    return Error{"invalid accelerator \"" + std::string(text) + "\": " + why};
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
    // Split at "+"; a "+" that ends the text after another "+" is the key itself ("Ctrl++").
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    // `<=` lets a trailing "+" produce a final empty part: "Ctrl+" splits into "Ctrl" and "",
    // which is rejected below. Empty text likewise yields one empty part.
    while (start <= text.size()) {
        std::size_t end = text.find('+', start);
        if (end == std::string_view::npos)
            end = text.size();
        // In "Ctrl++" the first "+" at 4 ends "Ctrl" and start becomes 5; the next is found at 5,
        // equal to start and last in the text, so "+" itself becomes the part.
        if (end == start && end + 1 == text.size() && end != 0) {
            tokens.push_back(text.substr(end, 1));
            break;
        }
        tokens.push_back(text.substr(start, end - start));
        start = end + 1;
    }

    Accelerator accelerator;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string_view token = tokens[i];
        if (token.empty())
            return invalid(text, "an empty part");
        const bool last = i + 1 == tokens.size();
        // Modifiers are tested before keys, so "Ctrl+Shift" fails for want of a key. Repeating a
        // modifier just sets its flag again.
        if (bool* modifier = modifier_of(accelerator, lower(token))) {
            if (last)
                return invalid(text, "it names no key");
            *modifier = true;
            continue;
        }
        // Looked up even when the part is not last, to choose the message: "A+B" names more than
        // one key, while "Foo+B" has an unknown modifier.
        auto key = key_name(token);
        if (!last)
            return invalid(text, key ? "it names more than one key"
                                     : "unknown modifier " + std::string(token));
        if (!key)
            return invalid(text, "unknown key " + std::string(token));
        accelerator.key = std::move(key).value();
    }
    if (accelerator.key.empty())
        return invalid(text, "it names no key");
    return accelerator;
}

}  // namespace runtime::plugins
