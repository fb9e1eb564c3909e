// Whole-text wildcard patterns where '*' stands for any run of characters.
//
// The pattern is split at its stars into literal pieces. The first piece must begin the text and
// the last must end it; each piece between is matched at its leftmost place after the previous
// one, which is always right for patterns whose only wildcard is '*'. Each search is a
// Knuth–Morris–Pratt scan, so a match costs time linear in pattern and text together.
#include <array>
#include <cstddef>
#include <vector>

#include "runtime/acl.hpp"

namespace runtime::acl {
namespace {

// Where `piece` first occurs in `text` at or after `from`, or npos.
std::size_t find_piece(std::string_view text, std::size_t from, std::string_view piece) {
    constexpr std::size_t kInlineTable = 64;
    std::array<std::size_t, kInlineTable> inline_table{};
    std::vector<std::size_t> heap_table;
    std::size_t* failure = inline_table.data();
    if (piece.size() > kInlineTable) {
        heap_table.resize(piece.size());
        failure = heap_table.data();
    }

    // failure[i]: length of the longest proper border of piece[0..i].
    failure[0] = 0;
    for (std::size_t i = 1, k = 0; i < piece.size(); ++i) {
        while (k > 0 && piece[i] != piece[k])
            k = failure[k - 1];
        if (piece[i] == piece[k])
            ++k;
        failure[i] = k;
    }
    for (std::size_t i = from, k = 0; i < text.size(); ++i) {
        while (k > 0 && text[i] != piece[k])
            k = failure[k - 1];
        if (text[i] == piece[k])
            ++k;
        if (k == piece.size())
            return i + 1 - piece.size();
    }
    return std::string_view::npos;
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view text) {
    const std::size_t first_star = pattern.find('*');
    if (first_star == std::string_view::npos)
        return pattern == text;

    const std::string_view head = pattern.substr(0, first_star);
    const std::size_t last_star = pattern.rfind('*');
    const std::string_view tail = pattern.substr(last_star + 1);
    if (text.size() < head.size() + tail.size() || !text.starts_with(head) ||
        !text.ends_with(tail)) {
        return false;
    }

    // The middle pieces must fit, in order, between head and tail.
    const std::string_view middle_text =
        text.substr(head.size(), text.size() - head.size() - tail.size());
    std::string_view middle = first_star == last_star
                                  ? std::string_view{}
                                  : pattern.substr(first_star + 1, last_star - first_star - 1);
    std::size_t position = 0;
    while (!middle.empty()) {
        const std::size_t star = middle.find('*');
        const std::string_view piece = middle.substr(0, star);
        middle = star == std::string_view::npos ? std::string_view{} : middle.substr(star + 1);
        if (piece.empty())
            continue;
        const std::size_t found = find_piece(middle_text, position, piece);
        if (found == std::string_view::npos)
            return false;
        position = found + piece.size();
    }
    return true;
}

}  // namespace runtime::acl
