#pragma once

// The window's language for the length of a test: set as the settings page sets it, and
// English again when the test ends, however it ends.

#include "ui/languagemanager.h"

#include <QString>

class TestLanguage
{
public:
    explicit TestLanguage(const QString& language) { LanguageManager().setLanguage(language); }
    ~TestLanguage() { LanguageManager().setLanguage(QStringLiteral("en")); }
    TestLanguage(const TestLanguage&) = delete;
    TestLanguage& operator=(const TestLanguage&) = delete;
};
