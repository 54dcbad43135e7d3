#pragma once
// Tests that change the process-wide code page or the default locale put them back on leaving.
#include "platform/core/CodePage.h"

#include <QByteArray>
#include <QLocale>

namespace tests {

struct CodePageGuard {
    explicit CodePageGuard(const QByteArray &cp) { platform::SetAnsiCodePage(cp); }
    ~CodePageGuard() { platform::SetAnsiCodePage({}); }
    CodePageGuard(const CodePageGuard &) = delete;
    CodePageGuard &operator=(const CodePageGuard &) = delete;
};

struct LocaleGuard {
    explicit LocaleGuard(const QLocale &l) { QLocale::setDefault(l); }
    ~LocaleGuard() { QLocale::setDefault(QLocale::c()); }
    LocaleGuard(const LocaleGuard &) = delete;
    LocaleGuard &operator=(const LocaleGuard &) = delete;
};

} // namespace tests
