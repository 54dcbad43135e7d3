// This test program has no version block: the about window shows "v" alone, and says nothing.
#include "about/QBMarvoAboutDialog.h"
#include "about/QBMarvoAboutDialog_Form.h"
#include "platform/ui/MessageBox.h"

#include <gtest/gtest.h>

namespace {

using platform::TForm;

TEST(AboutDialogWithoutVersion, ShowsVAloneAndNoBox)
{
    QObject owner;
    auto *dlg = new TQBMarvoAboutDialog(&owner);
    dlg->SetNazwaProgramu("Norvela");
    EXPECT_TRUE(dlg->WersjaPliku().FileVersion.isEmpty());

    platform::MessageBoxInterceptor boxes;
    QString shown;
    const auto previous = TForm::SetModalHook([&](TForm &f) {
        shown = dynamic_cast<TMarvoAboutForm &>(f).LabelWersja->text();
        return 0;
    });
    dlg->Show();
    TForm::SetModalHook(previous);
    EXPECT_EQ(shown, "v");
    EXPECT_TRUE(boxes.Boxes().empty());
}

} // namespace
