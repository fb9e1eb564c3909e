// What a page's suggested download name becomes on disk, and where a save starts.
#include "runtime/download_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using runtime::download_folder;
using runtime::kDownloadNameMax;
using runtime::numbered_download_name;
using runtime::partial_download_name;
using runtime::sanitize_download_name;

TEST(DownloadNames, SuggestedNamesBecomePlainFileNames) {
    struct Case {
        std::string suggested, expected;
    };
    // Percent escapes are decoded before the path is cut: "%2F..%2Fescape.sh" becomes
    // "/../escape.sh" and then "escape.sh". Cutting first would let the decoded slashes through.
    // Both kinds of slash separate folders, leading dots are removed so that no hidden file
    // results, and a name with nothing left becomes "download". A lone "%" is not an escape and
    // stays.
    const Case cases[] = {
        {"report.pdf", "report.pdf"},
        {"my%20file.txt", "my file.txt"},
        {"../x", "x"},
        {"../../../../etc/passwd", "passwd"},
        {"/abs", "abs"},
        {"/", "download"},
        {".bashrc", "bashrc"},
        {"...hidden.txt", "hidden.txt"},
        {"%2F..%2F", "download"},
        {"%2F..%2Fescape.sh", "escape.sh"},
        {"%5C..%5Cwin.ini", "win.ini"},
        {"%252F..%252F", "%2F..%2F"},  // decoded once only
        {"..\\..\\windows\\win.ini", "win.ini"},
        {"dir\\", "dir"},
        {"a\tb\nc\x01.txt", "abc.txt"},
        {"%00null%0A.txt", "null.txt"},
        // A right-to-left override, carried on purpose: the name must lose it.
        // NOLINTNEXTLINE(misc-misleading-bidirectional)
        {"photo\xE2\x80\xAEgpj.exe", "photogpj.exe"},
        {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
        {"bad\xFF\xC0\xAF.txt", "bad.txt"},  // invalid and overlong UTF-8 dropped
        {"trailing. . .", "trailing"},
        {"  spaced  .txt", "spaced  .txt"},
        {"", "download"},
        {".", "download"},
        {"..", "download"},
        {"%", "%"},
        {"100%.txt", "100%.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sanitize_download_name(c.suggested), c.expected) << c.suggested;
}

TEST(DownloadNames, LongNamesAreCutInTheStemAndKeepTheirExtension) {
    // With ".pdf" the name is 300 bytes long, and only the stem gives way: it keeps
    // kDownloadNameMax minus the 4 bytes of the extension.
    const std::string long_stem(296, 'a');
    const std::string name = sanitize_download_name(long_stem + ".pdf");
    EXPECT_EQ(name.size(), kDownloadNameMax);
    EXPECT_EQ(name, std::string(kDownloadNameMax - 4, 'a') + ".pdf");

    // A cut never splits a character: 150 two-byte letters are 300 bytes.
    std::string accented;
    for (int i = 0; i < 150; ++i)
        accented += "\xC3\xA9";
    const std::string cut = sanitize_download_name(accented + ".txt");
    // The size may fall short of the limit here: if the bytes left for the stem are odd, the last
    // one cannot hold half a letter. The remainder check below proves that the stem still consists
    // of whole two-byte letters.
    EXPECT_LE(cut.size(), kDownloadNameMax);
    EXPECT_TRUE(cut.ends_with(".txt"));
    EXPECT_EQ((cut.size() - 4) % 2, 0U) << cut;

    // A 300-byte "extension" is no extension: the name is simply cut.
    EXPECT_EQ(sanitize_download_name("x." + std::string(298, 'b')),
              "x." + std::string(kDownloadNameMax - 2, 'b'));
}

TEST(DownloadNames, NumberedAndPartialNamesStayUnderTheLimit) {
    // Number 0 means the first attempt and adds nothing. Higher numbers go before the last dot
    // only, so "archive.tar.gz" keeps just ".gz" as its extension, and a name without a dot gets
    // the number at its end.
    EXPECT_EQ(numbered_download_name("report.txt", 0), "report.txt");
    EXPECT_EQ(numbered_download_name("report.txt", 2), "report (2).txt");
    EXPECT_EQ(numbered_download_name("archive.tar.gz", 1), "archive.tar (1).gz");
    EXPECT_EQ(numbered_download_name("README", 3), "README (3)");
    EXPECT_EQ(partial_download_name("report.txt", 0), ".report.txt.part");
    EXPECT_EQ(partial_download_name("report.txt", 1), ".report (1).txt.part");

    const std::string longest = sanitize_download_name(std::string(300, 'n') + ".txt");
    // The name is already at the limit, so the stem is shortened again to make room for " (12)".
    const std::string numbered = numbered_download_name(longest, 12);
    EXPECT_EQ(numbered.size(), kDownloadNameMax);
    EXPECT_TRUE(numbered.ends_with(" (12).txt"));
    // The leading dot and ".part" add 6 bytes to the numbered name, so a partial name can be
    // longer than kDownloadNameMax by that much. Raising the limit has to leave room for them in
    // what the file system accepts.
    EXPECT_EQ(partial_download_name(longest, 12), "." + numbered + ".part");
}

TEST(DownloadNames, SavesStartInTheDownloadsFolderNeverTheHomeFolder) {
    struct Case {
        std::optional<std::string> configured;
        std::string expected;
    };
    // A configured folder is used only if it is absolute and is not the home folder itself. The
    // trailing slash is removed before that comparison, so "/home/u/" is recognised as home and
    // replaced as well. An empty setting is treated like a missing one.
    const Case cases[] = {
        {std::nullopt, "/home/u/Downloads"},     {"/home/u/Fetched", "/home/u/Fetched"},
        {"/home/u/Fetched/", "/home/u/Fetched"}, {"/home/u", "/home/u/Downloads"},
        {"/home/u/", "/home/u/Downloads"},       {"", "/home/u/Downloads"},
        {"relative/dir", "/home/u/Downloads"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(download_folder(c.configured, "/home/u"), c.expected)
            << c.configured.value_or("(none)");
    }
}

}  // namespace
