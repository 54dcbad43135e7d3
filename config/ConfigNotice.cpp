/*
 * Keeps one replaceable handler for notices, with standard error as the fallback.
 */
#include "config/ConfigNotice.h"

#include <cstdio>

namespace {
TConfigNotice &Notice()
{
    // Built on first call, whatever the start-up order.
    static TConfigNotice notice;
    return notice;
}
} // namespace

void SetConfigNotice(TConfigNotice notice)
{
    Notice() = std::move(notice);
}

void ShowConfigNotice(const QString &Text)
{
    if (Notice())
        Notice()(Text);
    else
        std::fprintf(stderr, "%s\n", qUtf8Printable(Text));
}
