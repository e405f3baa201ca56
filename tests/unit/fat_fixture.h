// FAT images made by the real tools (mkfs.fat, sfdisk, mtools) for tests
// of the image reader and writer.
#pragma once

#include "drive_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace test {

// Runs a shell command; its output is the result, its failure the test's.
inline std::string sh(const std::string &cmd)
{
    std::string full = "MTOOLS_SKIP_CHECK=1 " + cmd + " 2>&1";
    FILE *p = popen(full.c_str(), "r");
    if (p == nullptr) {
        ADD_FAILURE() << "cannot run " << cmd;
        return "";
    }
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    if (rc != 0) ADD_FAILURE() << cmd << " failed (" << rc << "):\n" << out;
    return out;
}

inline std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// fsck.fat in its read-only mode finds nothing to say beyond its summary.
inline void expect_clean(const std::string &image, const std::string &offset = "")
{
    std::string cmd = offset.empty() ? "fsck.fat -n " + image
                                     : "fsck.fat -n --offset=" + offset + " " + image;
    std::string out = sh(cmd);
    // mkfs.fat makes FAT32 volumes with few clusters on request; fsck.fat
    // warns of them however clean they are.
    size_t warning = out.find("Warning: Filesystem is FAT32 according to fat_length");
    if (warning != std::string::npos) {
        size_t end = out.find("This may lead to problems on some systems.\n", warning);
        if (end != std::string::npos) out.erase(warning, end + 43 - warning);
    }
    size_t lines = 0;
    for (char c : out) lines += c == '\n';
    EXPECT_LE(lines, 2u) << out;
}

// What fsck.fat -n finds on an image a run was killed on, beyond what a
// kill may leave: lost clusters, FAT copies that differ where the first is
// the consistent one (nothing else is found using the first), and a
// free-cluster hint off by no more than the lost clusters. Empty when there
// is nothing else.
inline std::string harm_after_kill(const std::string &image)
{
    FILE *p = popen(("fsck.fat -n " + image + " 2>&1").c_str(), "r");
    if (p == nullptr) return "cannot run fsck.fat";
    std::vector<std::string> lines;
    char buf[4096];
    while (fgets(buf, sizeof buf, p) != nullptr) {
        std::string l(buf);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        if (!l.empty()) lines.push_back(l);
    }
    pclose(p);
    if (lines.size() < 2) return "fsck.fat said too little";
    unsigned long lost = 0, n = 0;
    for (const std::string &l : lines) {
        if (std::sscanf(l.c_str(), "Reclaimed %lu unused cluster", &n) == 1) lost += n;
    }
    std::string harm;
    for (size_t i = 1; i + 1 < lines.size(); i++) {
        const std::string &l = lines[i];
        unsigned long hint = 0, really = 0;
        if (std::sscanf(l.c_str(), "Free cluster summary wrong (%lu vs. really %lu)", &hint, &really) == 2) {
            if (hint > really || hint + lost < really) harm += l + " with " + std::to_string(lost) + " lost\n";
        } else if (l.rfind("Reclaimed ", 0) != 0 && l != "FATs differ but appear to be intact." &&
                   l != "  Using first FAT." && l != "  Auto-correcting." && l != "Leaving filesystem unchanged.") {
            harm += l + "\n";
        }
    }
    return harm;
}

}  // namespace test
