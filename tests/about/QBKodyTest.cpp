#include "about/QBKody.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Typed {
    QStringList passes;   // what the catcher reported
    QList<int> formKeys;  // what the form's own handler saw afterwards
};

void Press(platform::TForm &form, quint16 key)
{
    form.OnKeyDown(&form, key, Qt::NoModifier);
}

TEST(QBKody, ReportsEachTextAtTheStopKeyThenChainsToTheFormsHandler)
{
    platform::TForm form;
    Typed t;
    QStringList order;
    form.OnKeyDown = [&](QObject *, quint16 &key, Qt::KeyboardModifiers) {
        order << "form";
        t.formKeys << key;
    };
    auto *codes = new TQBKody(&form);
    EXPECT_TRUE(form.KeyPreview());
    codes->OnEnterPass = [&](QObject *sender, const QString &pass) {
        EXPECT_EQ(sender, codes);
        order << "pass";
        t.passes << pass;
    };
    for (quint16 key : {quint16('A'), quint16(16), quint16('B'), quint16(13), quint16(13), quint16('C')})
        Press(form, key);
    codes->CzyscPass();
    for (quint16 key : {quint16('D'), quint16(13)})
        Press(form, key);
    EXPECT_EQ(t.passes, QStringList({QString("A\x10" "B"), "", "D"}));
    EXPECT_EQ(t.formKeys, QList<int>({'A', 16, 'B', 13, 13, 'C', 'D', 13}));
    EXPECT_EQ(order.mid(0, 5), QStringList({"form", "form", "form", "pass", "form"}));
}

// The stop key compares by its ASCII upper case and its low byte.
TEST(QBKody, StopKeyIgnoresAsciiCase)
{
    platform::TForm form;
    TQBKody codes(&form);
    QStringList passes;
    codes.OnEnterPass = [&](QObject *, const QString &pass) { passes << pass; };
    codes.SetKodKlawiszaStop('a');
    for (quint16 key : {quint16('X'), quint16('A'), quint16('Y'), quint16('a')})
        Press(form, key);
    EXPECT_EQ(passes, QStringList({"X", "Y"}));
}

TEST(QBKody, PutsBackTheHandlerItFoundWhenDestroyed)
{
    platform::TForm form;
    int original = 0;
    form.OnKeyDown = [&](QObject *, quint16 &, Qt::KeyboardModifiers) { ++original; };
    auto codes = std::make_unique<TQBKody>(&form);
    form.OnKeyDown = nullptr; // someone replaced the catcher meanwhile
    codes.reset();
    ASSERT_TRUE(form.OnKeyDown);
    Press(form, 'Z');
    EXPECT_EQ(original, 1);
    EXPECT_TRUE(form.KeyPreview()); // stays on
}

TEST(QBKody, ReceivesRealKeysThroughTheForm)
{
    platform::TForm form;
    TQBKody codes(&form);
    QStringList passes;
    codes.OnEnterPass = [&](QObject *, const QString &pass) { passes << pass; };
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::keyClicks(&form, "ab");
    QTest::keyClick(&form, Qt::Key_C, Qt::ShiftModifier);
    QTest::keyClick(&form, Qt::Key_Return);
    EXPECT_EQ(passes, QStringList({QString("AB\x10" "C")}));

    // Keys outside the code table are appended too: AltGr, then a letter such as ą.
    QTest::keyClick(&form, Qt::Key_K);
    QTest::sendKeyEvent(QTest::Press, &form, Qt::Key_AltGr, QString(), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Press, &form, Qt::Key(0x104), QString::fromUtf8("\xC4\x85"), Qt::NoModifier);
    QTest::keyClick(&form, Qt::Key_Return);
    EXPECT_EQ(passes.value(1), QString("K\x12") + QChar(0xE7));
}

TEST(QBKody, WithoutAFormOwnerOrWithTheFormGoneNothingBreaks)
{
    QObject plain;
    TQBKody loose(&plain);
    loose.CzyscPass();

    // The form is torn down first; the catcher, its child, must not touch its handler then.
    auto form = std::make_unique<platform::TForm>();
    new TQBKody(form.get());
    form.reset();
}

} // namespace
