// Test helper: puts the process's number formatting in a locale that writes a decimal comma, as the
// window toolkit does for a Portuguese user, and back to "C" when it goes away.
#pragma once

#include <clocale>

class TestCommaLocale {
  public:
    TestCommaLocale() {
        for (const char* candidate :
             {"pt_BR.UTF-8", "pt_BR.utf8", "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
            if (std::setlocale(LC_NUMERIC, candidate) != nullptr) {
                name = candidate;
                break;
            }
        }
    }
    ~TestCommaLocale() { std::setlocale(LC_NUMERIC, "C"); }
    TestCommaLocale(const TestCommaLocale&) = delete;
    TestCommaLocale& operator=(const TestCommaLocale&) = delete;

    // The locale in force, or null when the machine has none with a decimal comma.
    const char* name = nullptr;
};
