#include "operations/NaturalOrder.h"

#include <cstddef>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// ASCII letters folded; other bytes (UTF-8's among them) as they are.
unsigned char Folded(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// -1, 0 or 1 as one path component comes before, with or after the other.
int CompareComponent(std::string_view a, std::string_view b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            // Numbers of any length: leading zeros off, then the longer is
            // the larger, then digit by digit.
            while (i < a.size() && a[i] == '0')
                ++i;
            while (j < b.size() && b[j] == '0')
                ++j;
            const std::size_t startA = i, startB = j;
            while (i < a.size() && IsDigit(a[i]))
                ++i;
            while (j < b.size() && IsDigit(b[j]))
                ++j;
            const std::string_view numberA = a.substr(startA, i - startA);
            const std::string_view numberB = b.substr(startB, j - startB);
            if (numberA.size() != numberB.size())
                return numberA.size() < numberB.size() ? -1 : 1;
            if (const int c = numberA.compare(numberB); c != 0)
                return c < 0 ? -1 : 1;
            continue;
        }
        const unsigned char x = Folded(a[i]), y = Folded(b[j]);
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

}  // namespace

bool NaturalLess(std::string_view a, std::string_view b)
{
    std::string_view restA = a, restB = b;
    while (true) {
        const std::size_t slashA = restA.find('/'), slashB = restB.find('/');
        const std::string_view partA = restA.substr(0, slashA), partB = restB.substr(0, slashB);
        if (const int c = CompareComponent(partA, partB); c != 0)
            return c < 0;
        if (slashA == std::string_view::npos || slashB == std::string_view::npos) {
            if (slashA != slashB)  // a file before a folder's contents of the same name
                return slashA == std::string_view::npos;
            break;
        }
        restA.remove_prefix(slashA + 1);
        restB.remove_prefix(slashB + 1);
    }
    return a < b;
}
