// Medians, quartiles and ratios of the rows, and the table that prints them.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "figures.h"

namespace bench {

namespace {

// The value at fraction `f` of the sorted samples, linear between neighbouring ranks.
double at_fraction(const std::vector<double>& sorted, double f) {
    const double pos = f * static_cast<double>(sorted.size() - 1);
    const size_t lo = static_cast<size_t>(std::floor(pos));
    const size_t hi = std::min(lo + 1, sorted.size() - 1);
    return sorted[lo] + (sorted[hi] - sorted[lo]) * (pos - static_cast<double>(lo));
}

// "median [q1..q3]", the median alone for one sample, "-" for none.
std::string cell(const std::vector<double>& samples, int decimals) {
    const summary s = summarize(samples);
    char text[96];
    if (s.n == 0) snprintf(text, sizeof text, "-");
    else if (s.n == 1) snprintf(text, sizeof text, "%.*f", decimals, s.median);
    else snprintf(text, sizeof text, "%.*f [%.*f..%.*f]", decimals, s.median, decimals, s.q1, decimals, s.q3);
    return text;
}

std::string counts(const row& r) {
    std::string n = std::to_string(r.ours.size());
    if (!r.theirs.empty()) n += "/" + std::to_string(r.theirs.size());
    return n;
}

}  // namespace

summary summarize(std::vector<double> samples) {
    samples.erase(std::remove_if(samples.begin(), samples.end(), [](double v) { return std::isnan(v); }), samples.end());
    summary s;
    s.n = samples.size();
    if (samples.empty()) return s;
    std::sort(samples.begin(), samples.end());
    s.median = at_fraction(samples, 0.5);
    s.q1 = at_fraction(samples, 0.25);
    s.q3 = at_fraction(samples, 0.75);
    return s;
}

std::vector<double> ratios(const row& r) {
    std::vector<double> out;
    if (r.paired && r.ours.size() == r.theirs.size()) {
        for (size_t i = 0; i < r.ours.size(); ++i)
            if (r.theirs[i] > 0 && !std::isnan(r.ours[i])) out.push_back(r.ours[i] / r.theirs[i]);
        return out;
    }
    const summary a = summarize(r.ours), b = summarize(r.theirs);
    if (a.n > 0 && b.n > 0 && b.median > 0) out.push_back(a.median / b.median);
    return out;
}

std::vector<double> ratios_when_opening(const row& r, side who) {
    std::vector<double> out;
    if (!r.paired || r.opened_by.size() != r.ours.size() || r.ours.size() != r.theirs.size()) return out;
    for (size_t i = 0; i < r.ours.size(); ++i)
        if (r.opened_by[i] == who && r.theirs[i] > 0 && !std::isnan(r.ours[i])) out.push_back(r.ours[i] / r.theirs[i]);
    return out;
}

void print_table(const std::vector<row>& rows, const char* ours, const char* theirs) {
    const bool two = *theirs != '\0';
    printf("%-70s %-28s", "median [quartiles]", ours);
    if (two) printf(" %-28s %-20s", theirs, "ratio (per round)");
    printf(" %s\n", "n");
    for (const auto& r : rows) {
        printf("%-70s %-28s", r.what.c_str(), cell(r.ours, r.decimals).c_str());
        if (two) printf(" %-28s %-20s", cell(r.theirs, r.decimals).c_str(), cell(ratios(r), 2).c_str());
        printf(" %s", counts(r).c_str());
        if (!r.note.empty()) printf("  %s", r.note.c_str());
        printf("\n");
    }
    bool in_turns = false;
    for (const auto& r : rows) in_turns = in_turns || !r.opened_by.empty();
    if (!two || !in_turns) return;
    printf("\nThe ratios above taken in turns, by the side that opened the round (ratio per round, n):\n");
    const std::string ours_first = std::string(ours) + " first", theirs_first = std::string(theirs) + " first";
    printf("%-70s %-26s %s\n", "", ours_first.c_str(), theirs_first.c_str());
    for (const auto& r : rows) {
        if (r.opened_by.empty()) continue;
        const auto a = ratios_when_opening(r, side::ours), b = ratios_when_opening(r, side::theirs);
        const std::string ca = cell(a, 2) + " " + std::to_string(a.size()),
                          cb = cell(b, 2) + " " + std::to_string(b.size());
        printf("%-70s %-26s %s\n", r.what.c_str(), ca.c_str(), cb.c_str());
    }
}

}  // namespace bench
