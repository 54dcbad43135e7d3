/*
 * Builds the about window in its constructor, fills it from the bound dialog in Ustaw, and turns
 * key and mouse input into actions. FormCreate clears the name and version labels, so it has to
 * run before Ustaw writes them. Keys pass through QBKody1 first and then reach FormKeyDown; a text
 * ended by Enter goes to QBKody1EnterPass, which may toggle the dialog's special mode. The
 * application's panel is only borrowed: Ustaw moves it into Panel1, and ReleasePanel hands it back
 * on close or, at the latest, on destruction.
 */
#include "about/QBMarvoAboutDialog_Form.h"

#include "about/QBKody.h"
#include "about/QBMarvoAboutDialog.h"
#include "platform/core/Shell.h"
#include "platform/ui/Application.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QScreen>

namespace {

constexpr int kBorder = 1;       // the form's border around Panel1
constexpr int kEscape = 27;

// Font sizes are given in points at 96 dpi; the window is not rescaled, so use pixels.
int PointsToPixels(int points) { return platform::MulDiv(points, 96, 72); }

// The size is set in pixels, so the text keeps its proportion to the fixed pixel layout whatever
// the screen's dpi: 6 points give 8 pixels.
QFont Font(const char *family, int points, bool bold = false)
{
    QFont f(QString::fromLatin1(family));
    f.setPixelSize(PointsToPixels(points));
    f.setBold(bold);
    return f;
}

// A separator is a frame one pixel high that shows only its grey background, hence the automatic
// fill.
QFrame *Line(QWidget *parent, int left, int top)
{
    auto *line = new QFrame(parent);
    line->setGeometry(left, top, 209, 1);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, Qt::gray);
    line->setPalette(p);
    return line;
}

// The label type is a parameter so that the links come back as TClickLabel and their OnClick can
// be set without a cast. An invalid color selects the application's usual text colour.
template <class Label = QLabel>
Label *MakeLabel(QWidget *parent, int left, int top, int width, int height, Qt::Alignment align, const QColor &color,
                 const QFont &font)
{
    auto *label = new Label(parent);
    label->setGeometry(left, top, width, height);
    label->setAlignment(align);
    label->setFont(font);
    label->setAttribute(Qt::WA_TranslucentBackground);
    // Panel1's text colour draws its grey frame; labels use their own or the usual one.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color.isValid() ? color : QApplication::palette().color(QPalette::WindowText));
    label->setPalette(p);
    return label;
}

} // namespace

// A click counts only when the left button is released inside the label, so dragging off it before
// letting go cancels the click.
void TClickLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick)
        platform::Barrier([&] { OnClick(this); });
}

TMarvoAboutForm::TMarvoAboutForm(QWidget *parent) : TForm(parent)
{
    // The form's own handlers come first, so that the catcher created below wraps FormKeyDown.
    OnCreate = [this](QObject *s) { FormCreate(s); };
    OnClose = [this](QObject *s, platform::TCloseAction &a) { FormClose(s, a); };
    OnKeyDown = [this](QObject *s, quint16 &k, Qt::KeyboardModifiers m) { FormKeyDown(s, k, m); };

    SetCaption(QStringLiteral("O programie"));
    setFont(Font("Tahoma", 8));
    SetBorderStyle(platform::bsToolWindow);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowIcon(QIcon(QStringLiteral(":/about/icon.png")));
    SetKeyPreview(true);

    Panel1 = new QFrame(this);
    Panel1->setGeometry(kBorder, kBorder, 221, 177);
    Panel1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Panel1->setLineWidth(1);
    {
        QPalette p = Panel1->palette();
        p.setColor(QPalette::WindowText, Qt::gray);
        Panel1->setPalette(p);
    }

    // A default-constructed QColor is invalid, which MakeLabel takes as "use the application's
    // text colour".
    const QColor plain;
    const QColor maroon(0x80, 0, 0), navy(0, 0, 0x80);
    const QFont small = Font("MS Sans Serif", 8);
    Ikona = MakeLabel(Panel1, 0, 0, 41, 44, Qt::AlignCenter, plain, font());
    LabelNazwa = MakeLabel(Panel1, 48, 0, 161, 26, Qt::AlignLeft | Qt::AlignTop, plain, Font("Tahoma", 16, true));
    LabelNazwa->setText(QStringLiteral("nazwa programu"));
    LabelWersja = MakeLabel(Panel1, 48, 25, 161, 19, Qt::AlignLeft | Qt::AlignVCenter, plain, font());
    LabelWersja->setText(QStringLiteral("wersja"));
    Shape1 = Line(Panel1, 4, 50);
    Image6 = MakeLabel(Panel1, 8, 58, 105, 42, Qt::AlignCenter, plain, font());
    Image6->setPixmap(QPixmap(QStringLiteral(":/about/logo.png")));

    Label18 = MakeLabel<TClickLabel>(Panel1, 120, 58, 97, 21, Qt::AlignCenter, maroon, small);
    Label18->setText(QString::fromUtf8(NORVELA_MAKER_EMAIL));
    Label18->setCursor(Qt::PointingHandCursor);
    Label18->OnClick = [this](QObject *s) { Label18Click(s); };
    Label19 = MakeLabel<TClickLabel>(Panel1, 120, 79, 97, 21, Qt::AlignCenter, maroon, small);
    Label19->setText(QString::fromUtf8(NORVELA_MAKER_WEB_LABEL));
    Label19->setCursor(Qt::PointingHandCursor);
    Label19->OnClick = [this](QObject *s) { Label19Click(s); };

    // The four contact labels are 19 pixels high but start 16 pixels apart, so neighbours overlap
    // by 3 pixels.
    const Qt::Alignment contact = Qt::AlignLeft | Qt::AlignVCenter;
    Label20 = MakeLabel(Panel1, 8, 104, 209, 19, contact, navy, small);
    Label20->setText(QString::fromUtf8(NORVELA_MAKER_COMPANY));
    Label21 = MakeLabel(Panel1, 8, 120, 209, 19, contact, navy, small);
    Label21->setText(QString::fromUtf8(NORVELA_MAKER_STREET));
    Label22 = MakeLabel(Panel1, 8, 136, 209, 19, contact, navy, small);
    Label22->setText(QString::fromUtf8(NORVELA_MAKER_CITY));
    Label23 = MakeLabel(Panel1, 8, 152, 209, 19, contact, navy, small);
    Label23->setText(QString::fromUtf8(NORVELA_MAKER_PHONE));

    // This line separates the user panel and stays hidden until Ustaw gets one. Its y position,
    // 174, is also the base from which Ustaw computes the panel's place and the new height.
    ShapePU = Line(Panel1, 4, 174);
    ShapePU->hide();

    // The catcher finds the form through its parent and takes over OnKeyDown at once, so assigning
    // OnKeyDown after this point would cut it off.
    QBKody1 = new TQBKody(this);
    QBKody1->SetKodKlawiszaStop(13);
    QBKody1->OnEnterPass = [this](QObject *s, const QString &pass) { QBKody1EnterPass(s, pass); };

    FitSize();
}

// Has to be called again after each change of Panel1's size. The initial 221 x 177 panel gives a
// window of 223 x 179.
void TMarvoAboutForm::FitSize()
{
    // The window sizes itself to Panel1 plus its border, and stays on the screen's centre.
    const QSize size(Panel1->width() + 2 * kBorder, Panel1->height() + 2 * kBorder);
    setFixedSize(size);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
}

void TMarvoAboutForm::FormCreate(QObject *)
{
    LabelWersja->clear();
    LabelNazwa->clear();
    // A program that set no icon of its own gets the about window's.
    const QIcon icon = QApplication::windowIcon().isNull() ? windowIcon() : QApplication::windowIcon();
    Ikona->setPixmap(icon.pixmap(32, 32));
}

// A null dialog only drops the link: the labels and a borrowed panel stay as they are, and texts
// typed later are ignored.
void TMarvoAboutForm::Ustaw(TQBMarvoAboutDialog *AAboutDlg)
{
    FAboutDlg = AAboutDlg;
    if (!AAboutDlg)
        return;
    LabelNazwa->setText(AAboutDlg->NazwaProgramu());
    LabelWersja->setText(QStringLiteral("v%1").arg(AAboutDlg->WersjaPliku().FileVersion));

    // Shrink the name one point at a time until it fits the label (down to a floor).
    QFont font = LabelNazwa->font();
    int points = 16;
    // Each round measures with the font set by the round before. At 6 points (8 pixels) the loop
    // ends even if the name is still too wide.
    while (points > kSmallestNameSize
           && QFontMetrics(font).horizontalAdvance(LabelNazwa->text()) > LabelNazwa->width()) {
        --points;
        font.setPixelSize(PointsToPixels(points));
    }
    LabelNazwa->setFont(font);

    QWidget *panel = AAboutDlg->PanelUser();
    ShapePU->setVisible(panel != nullptr);
    if (panel) {
        // The old parent must be noted before setParent below replaces it, or ReleasePanel could
        // not return the panel.
        FUserPanel = panel;
        FUserPanelOldP = panel->parentWidget();
        // The 16 pixels are a gap of 8 above the panel and 8 below it. A panel 100 high makes
        // Panel1 174 + 100 + 16 = 290 high, with the panel from 182 to 282.
        Panel1->resize(Panel1->width(), ShapePU->y() + panel->height() + 16);
        panel->setParent(Panel1);
        panel->move(4, ShapePU->y() + 8);
        // Qt hides a widget when its parent changes, so it has to be shown again.
        panel->show();
    }
    FitSize();
}

TMarvoAboutForm::~TMarvoAboutForm()
{
    // However the window ends, the application's panel must not go down with it.
    ReleasePanel();
}

void TMarvoAboutForm::FormClose(QObject *, platform::TCloseAction &) { ReleasePanel(); }

// May run twice, from FormClose and from the destructor; the second call finds FUserPanel null and
// does nothing.
void TMarvoAboutForm::ReleasePanel()
{
    // A panel that the application has meanwhile moved elsewhere is left where it is. If the old
    // parent is gone, its guarded pointer is null and the panel ends up without a parent.
    if (FUserPanel && FUserPanel->parentWidget() == Panel1) {
        FUserPanel->hide();
        FUserPanel->setParent(FUserPanelOldP);
    }
    FUserPanel = nullptr;
}

// Escape reaches this handler through the catcher, which has already added it to its collected
// text.
void TMarvoAboutForm::FormKeyDown(QObject *, quint16 &Key, Qt::KeyboardModifiers)
{
    if (Key == kEscape)
        close();
}

// The links open in the user's mail program and browser; a failure is not reported.
void TMarvoAboutForm::Label18Click(QObject *)
{
    platform::OpenWithDesktop(QStringLiteral("mailto:") + QString::fromUtf8(NORVELA_MAKER_EMAIL));
}

void TMarvoAboutForm::Label19Click(QObject *)
{
    platform::OpenWithDesktop(QString::fromUtf8(NORVELA_MAKER_WEB));
}

// The application's handler sees every text, whether or not it is the code. Both sides are
// upper-cased, so letter case does not matter.
void TMarvoAboutForm::QBKody1EnterPass(QObject *, const QString &pass)
{
    // Hold the dialog: a handler below may destroy it.
    const QPointer<TQBMarvoAboutDialog> dlg = FAboutDlg;
    if (!dlg)
        return;
    if (dlg->OnEnterPass)
        dlg->OnEnterPass(dlg, pass);
    // An empty code is no code: Enter alone must not toggle the mode.
    if (!dlg || dlg->SpecialModeCode().isEmpty() || pass.toUpper() != dlg->SpecialModeCode().toUpper())
        return;
    // Starts from the dialog's setting and is passed by reference, so the handler can override it
    // for this one change. Being local, it can still be read if the handler destroys the dialog.
    bool closeWindow = dlg->ZamknijOknoPoZmianieTrybu();
    // The mode is switched before the handler is called, so the handler receives the new state.
    dlg->SetTrybSpecjalny(!dlg->TrybSpecjalny());
    if (dlg->OnZmianaTrybu)
        dlg->OnZmianaTrybu(dlg, dlg->TrybSpecjalny(), closeWindow);
    if (closeWindow)
        close();
}
