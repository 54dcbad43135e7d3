#include "about/QBMarvoAboutDialog.h"
#include "about/QBMarvoAboutDialog_Form.h"
#include "app/MainForm.h"

#include <gtest/gtest.h>

namespace {

// "About" of the main window shows the about window with the program's name and version.
TEST(AboutMenu, ShowsTheAboutWindowOfNorvela)
{
    TMainForm main;
    main.DoCreate(); // not shown: showing would load the configuration
    QString name, version;
    int shown = 0;
    const auto previous = platform::TForm::SetModalHook([&](platform::TForm &f) {
        auto &about = dynamic_cast<TMarvoAboutForm &>(f);
        name = about.LabelNazwa->text();
        version = about.LabelWersja->text();
        ++shown;
        return 0;
    });
    main.Oprogramie1->Click();
    main.Oprogramie1->Click();
    platform::TForm::SetModalHook(previous);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(name, "Norvela");
    EXPECT_EQ(version, "v1.0.0.2"); // this test program's own block
}

} // namespace
