#pragma once
// Helpers of the about tests: the about window of a program whose version cannot be read, and the
// version reader's data query replaced for one scope.
#include "about/QBMarvoAboutDialog.h"
#include "about/QBMarvoAboutDialog_Form.h"
#include "about/VerInfo.h"
#include "platform/core/VersionInfo.h"
#include "platform/ui/MessageBox.h"

#include <gtest/gtest.h>

#include <utility>

namespace abouttest {

// A dialog made now, as for a program without a usable version block: an empty record, the
// window's version line "v" alone, and no box.
inline void ExpectVAloneAndNoBox()
{
    QObject owner;
    auto *dlg = new TQBMarvoAboutDialog(&owner);
    dlg->SetNazwaProgramu("Norvela");
    EXPECT_TRUE(dlg->WersjaPliku().FileVersion.isEmpty());

    platform::MessageBoxInterceptor boxes;
    QString shown;
    const auto previous = platform::TForm::SetModalHook([&](platform::TForm &f) {
        shown = dynamic_cast<TMarvoAboutForm &>(f).LabelWersja->text();
        return 0;
    });
    dlg->Show();
    platform::TForm::SetModalHook(previous);
    EXPECT_EQ(shown, "v");
    EXPECT_TRUE(boxes.Boxes().empty());
}

class ScopedVersionDataQuery {
public:
    explicit ScopedVersionDataQuery(TVersionDataQuery query) : previous_(SetVersionDataQuery(std::move(query))) {}
    ~ScopedVersionDataQuery() { SetVersionDataQuery(std::move(previous_)); }
    ScopedVersionDataQuery(const ScopedVersionDataQuery &) = delete;
    ScopedVersionDataQuery &operator=(const ScopedVersionDataQuery &) = delete;

private:
    TVersionDataQuery previous_;
};

// A data query that fails after it has copied the whole block, so that a reader which used the
// buffer anyway would show a good version.
inline bool CopiesTheBlockThenFails(const QString &fileName, uint32_t handle, uint32_t size, void *data)
{
    platform::GetFileVersionInfo(fileName, handle, size, data);
    return false;
}

} // namespace abouttest
