// Skin values and readers of the application context.
#include "appcontext.h"

#include "utility.h"
#include "inisettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

const QString kOemStyle = QStringLiteral("OEMStyle.conf");
const QString kPicSetting = QStringLiteral("PicSetting.Conf");
const QString kIconSetting = QStringLiteral("IconSetting.Conf");

// QDir::cd refuses a folder that does not exist, so a missing one comes back as an empty string,
// which LoadSkin tests before it opens Config.ini.
QString EnterFolder(const QString &from, const QString &relative)
{
    QDir dir(from);
    if (!dir.cd(relative))
        return QString();
    return dir.absolutePath();
}

// toInt gives 0 for text that is not a whole number, empty text included, so a field set through
// here ends at 0, not at its declared default.
int Number(const CSkinFile &ini, const QString &key)
{
    return ini.Value(key).toInt();
}

// Fills "%1".."%99" in one pass, so a filled-in value is never scanned again.
QString FillTemplate(const QString &tmpl, const QStringList &args)
{
    QString out;
    out.reserve(tmpl.size() + 256);
    for (int i = 0; i < tmpl.size(); ++i) {
        const QChar c = tmpl.at(i);
        // A marker takes two digits when they name an existing argument, otherwise one. With 12
        // arguments "%10" yields the tenth; with 7 it yields the first, followed by a literal 0. A
        // percent sign without a usable number is copied as it stands.
        if (c == QLatin1Char('%') && i + 1 < tmpl.size() && tmpl.at(i + 1).isDigit()) {
            int n = tmpl.at(i + 1).digitValue();
            int len = 1;
            if (i + 2 < tmpl.size() && tmpl.at(i + 2).isDigit()) {
                const int two = n * 10 + tmpl.at(i + 2).digitValue();
                if (two >= 1 && two <= args.size()) {
                    n = two;
                    len = 2;
                }
            }
            if (n >= 1 && n <= args.size()) {
                out += args.at(n - 1);
                i += len;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// "32:24" gives 32 and 24. On false both outputs are untouched, which lets callers keep their
// defaults. A part that is not a number becomes 0 and still counts as success.
bool SplitSize(const QString &text, int *w, int *h)
{
    QString left, right;
    if (text.isEmpty() || SplitAtColon(text, left, right) != 0)
        return false;
    *w = left.toInt();
    *h = right.toInt();
    return true;
}

QMargins FourValues(const QString &text)
{
    int a = 0, b = 0, c = 0, d = 0;
    ParseFourValues(text, a, b, c, d);
    return QMargins(a, b, c, d);
}

} // namespace

// The three folders are resolved first because the loaders called at the end build their file
// paths from them; a loader moved above those lines would look in the wrong place.
void CAppContext::LoadSkin()
{
    const QString program = ProgramFolder();
    m_buttonsFolder = EnterFolder(program, QStringLiteral("../Resources/buttons"));
    m_iconsFolder = EnterFolder(program, QStringLiteral("../Resources/icons"));
    m_resourcesFolder = EnterFolder(program, QStringLiteral("../Resources"));

    m_oemType = 0;
    const QString user = EnterFolder(program, QStringLiteral("../User"));
    if (!user.isEmpty()) {
        CIniSettings config(user + QStringLiteral("/Config.ini"));
        const QString oem = config.value(QStringLiteral("UIStyle/OEMType")).toString();
        if (oem == QLatin1String("OEM_Brelin"))
            m_oemType = 1;
        else if (oem == QLatin1String("OEM_Tavor"))
            m_oemType = 2;
    }

    LoadTreeIcons();
    LoadFont();
    LoadBorder();
    LoadMainLayout();
    LoadPtzDirection();
    LoadSysButton();
}

void CAppContext::LoadTreeIcons()
{
    m_treeIcons.clear();
    // -1 marks a kind and state without a picture. The table below fills only some cells, so all
    // are reset first.
    for (auto &row : m_iconIndex)
        for (int &cell : row)
            cell = -1;
    struct Cell { int kind, state; const char *key; };
    // Each row holds kind, state and a key of section MainWnd in IconSetting.Conf; the spelling is
    // part of the lookup, CamearDisconnected included. For kind 4, alarm_open is state 0 and
    // alarm_norm state 1.
    static const Cell cells[] = {
        {0, 0, "Area"},
        {1, 0, "DVRConnected"}, {1, 1, "DVRDisConnected"},
        {2, 0, "CameraConnected"}, {2, 1, "CamearDisconnected"}, {2, 2, "CameraConnected"}, {2, 3, "CameraRecord"},
        {3, 0, "IPC_norm"}, {3, 1, "IPCDiscon"}, {3, 2, "IPC_open"}, {3, 3, "IPC_record"},
        {4, 1, "alarm_norm"}, {4, 0, "alarm_open"},
        {5, 0, "alarm"},
    };
    for (const Cell &c : cells) {
        const QString file = IconFile(QString::fromLatin1(c.key), QStringLiteral("MainWnd"));
        // A missing picture gives an empty icon rather than one that never loads.
        m_treeIcons.append(QFileInfo(file).isFile() ? QIcon(file) : QIcon());
        // The index is the position of the icon just appended: Area gets 0, DVRConnected 1 and the
        // last row, alarm, 13. An empty icon takes up a position too.
        m_iconIndex[c.kind][c.state] = m_treeIcons.size() - 1;
    }
    m_iconIndex[5][1] = m_iconIndex[5][0];
}

void CAppContext::LoadFont()
{
    auto ini = m_skin.File(m_resourcesFolder + QLatin1Char('/') + kOemStyle);
    const QString main = ini->Value(QStringLiteral("FONT/maincolor"));
    // One text gives both forms of the main colour: the QColor is the fallback in
    // ToolBoxItemStyleSheet, the style text the fallback in ButtonStyleSheet. Keep the two in
    // step.
    m_mainColor = ColorFromText(main);
    m_mainColorStyle = ColorStyleText(main);
    m_sideItemColor = ColorFromText(ini->Value(QStringLiteral("FONT/sideitem_color")));
    m_sideItemSelColor = ColorFromText(ini->Value(QStringLiteral("FONT/sideitem_selColor")));
    m_subSideItemColor = ColorFromText(ini->Value(QStringLiteral("FONT/subsideitem_color")));
    m_subSideItemSelColor = ColorFromText(ini->Value(QStringLiteral("FONT/subsideitem_selcolor")));
}

void CAppContext::LoadBorder()
{
    auto ini = m_skin.File(m_resourcesFolder + QLatin1Char('/') + kOemStyle);
    m_sideWidth = Number(*ini, QStringLiteral("BOLDER/sidewidth"));
    const QString border = ini->Value(QStringLiteral("BOLDER/bordercolor"));
    m_borderColor = ColorFromText(border);
    m_borderColorStyle = ColorStyleText(border);
    const QString sideColor = ColorStyleText(ini->Value(QStringLiteral("BOLDER/sideborder_color")));
    m_subSideItemBorder = Number(*ini, QStringLiteral("BOLDER/subsideitemborder"));

    // The four values are only switches: 1 and 5 give the same line, as thick as sidewidth, which
    // must therefore be read earlier. With sidewidth 2, "0:1:0:0" yields a 2px border-top, and all
    // zeros yield an empty text.
    auto sides = [&](const QString &key) {
        const QMargins m = FourValues(ini->Value(key));
        // The file gives left:top:right:bottom; the style text lists left, right, top, bottom.
        const int flags[4] = {m.left(), m.right(), m.top(), m.bottom()};
        static const char *const names[4] = {"border-left", "border-right", "border-top", "border-bottom"};
        QString text;
        for (int i = 0; i < 4; ++i) {
            if (flags[i] != 0)
                text += QStringLiteral("%1:%2px solid %3").arg(QLatin1String(names[i])).arg(m_sideWidth).arg(sideColor);
        }
        return text;
    };
    m_sideBorderStyle = sides(QStringLiteral("BOLDER/sideborder"));
    m_subSideBorderStyle = sides(QStringLiteral("BOLDER/subsideborder"));
}

// Each field is assigned on every call, so a number that is empty or unreadable sets its field to
// 0 and does not keep the earlier value.
void CAppContext::LoadMainLayout()
{
    auto ini = m_skin.File(m_resourcesFolder + QLatin1Char('/') + kOemStyle);
    m_marginLeft = Number(*ini, QStringLiteral("MAININTERFACR_SEG/marginleft"));
    m_marginTop = Number(*ini, QStringLiteral("MAININTERFACR_SEG/margintop"));
    m_marginRight = Number(*ini, QStringLiteral("MAININTERFACR_SEG/marginright"));
    m_marginBottom = Number(*ini, QStringLiteral("MAININTERFACR_SEG/marginbottom"));
    m_space = Number(*ini, QStringLiteral("MAININTERFACR_SEG/space"));
    m_leftRight = Number(*ini, QStringLiteral("MAININTERFACR_SEG/leftright"));
    m_mainSideWidth = Number(*ini, QStringLiteral("MAININTERFACR_SEG/mainSideWidth"));
    m_mainSideContentMargin = FourValues(ini->Value(QStringLiteral("MAININTERFACR_SEG/mainSideContentMargin")));
    m_playbackSideWidth = Number(*ini, QStringLiteral("MAININTERFACR_SEG/playbackSideWidth"));
    m_playbackSideContentMargin = FourValues(ini->Value(QStringLiteral("MAININTERFACR_SEG/playbackSideContentMargin")));
}

void CAppContext::LoadPtzDirection()
{
    auto ini = ButtonsFile(kPicSetting);
    int w = 0, h = 0;
    // A size that cannot be split leaves the disc at its declared 127 by 127. The two radii have
    // no such fallback and become 0.
    if (SplitSize(ini->Value(QStringLiteral("PTZ_DIRECTION/size")), &w, &h)) {
        m_ptzDiscWidth = w;
        m_ptzDiscHeight = h;
    }
    m_ptzOutRadius = Number(*ini, QStringLiteral("PTZ_DIRECTION/outRadious"));
    m_ptzInRadius = Number(*ini, QStringLiteral("PTZ_DIRECTION/inRadious"));
}

void CAppContext::LoadSysButton()
{
    auto ini = m_skin.File(m_resourcesFolder + QLatin1Char('/') + kOemStyle);
    int w = 0, h = 0;
    // The two sizes are independent: one that cannot be split leaves only its own pair unchanged,
    // and the other is still taken.
    if (SplitSize(ini->Value(QStringLiteral("SYS_BUTTON/size")), &w, &h)) {
        m_sysButtonWidth = w;
        m_sysButtonHeight = h;
    }
    w = h = 0;
    if (SplitSize(ini->Value(QStringLiteral("SYS_BUTTON/singlesize")), &w, &h)) {
        m_sysSingleWidth = w;
        m_sysSingleHeight = h;
    }
    m_sysButtonSpace = Number(*ini, QStringLiteral("SYS_BUTTON/space"));
}

std::shared_ptr<const CSkinFile> CAppContext::ButtonsFile(const QString &file)
{
    return m_skin.File(m_buttonsFolder + QLatin1Char('/') + file);
}

// The path is joined without checking that the picture exists. An empty value gives the folder
// with a trailing slash, so isEmpty on the result cannot tell a missing picture.
QString CAppContext::ButtonPicture(const CSkinFile &ini, const QString &section, const QString &key) const
{
    return m_buttonsFolder + QLatin1Char('/') + ini.Value(section + QLatin1Char('/') + key);
}

// Icon(5, 1) finds position 13, shared with state 0. Icon(0, 1) finds -1, because kind 0 has a
// picture for state 0 only, and returns an empty icon.
QIcon CAppContext::Icon(int kind, int state) const
{
    if (kind < 0 || kind >= IconKinds || state < 0 || state >= IconStates)
        return QIcon();
    const int index = m_iconIndex[kind][state];
    if (index < 0 || index >= m_treeIcons.size())
        return QIcon();
    return m_treeIcons.at(index);
}

QString CAppContext::IconFile(const QString &key, const QString &group)
{
    auto ini = m_skin.File(m_iconsFolder + QLatin1Char('/') + kIconSetting);
    return m_iconsFolder + QLatin1Char('/') + ini->Value(group + QLatin1Char('/') + key);
}

// There is no section argument, so the key has to carry it, as in "FONT/maincolor".
QString CAppContext::SkinValue(const QString &key, const QString &file)
{
    return m_skin.File(m_resourcesFolder + QLatin1Char('/') + file)->Value(key);
}

ButtonDress CAppContext::DressForButton(const QString &section, bool checkable, const QString &file)
{
    auto ini = ButtonsFile(file);
    ButtonDress dress;
    static const char *const plain[] = {"Normal", "Hover", "Click", "Disable"};
    static const char *const checked[] = {"CheckNormal", "CheckHover", "CheckClick", "CheckDisable"};
    for (const char *key : plain)
        dress.pictures << ButtonPicture(*ini, section, QLatin1String(key));
    if (checkable) {
        for (const char *key : checked)
            dress.pictures << ButtonPicture(*ini, section, QLatin1String(key));
    }
    const QString fontNormal = ini->Value(section + QStringLiteral("/FontNormal"));
    // FontNormal decides for all four: a section with only FontHover gets no colours, and
    // StyleButton then does not call setFontColors.
    if (!fontNormal.isEmpty()) {
        dress.fontColors << ColorStyleText(fontNormal)
                         << ColorStyleText(ini->Value(section + QStringLiteral("/FontHover")))
                         << ColorStyleText(ini->Value(section + QStringLiteral("/FontPress")))
                         << ColorStyleText(ini->Value(section + QStringLiteral("/FontDisable")));
    }
    int w = 0, h = 0;
    // QSize counts 0 by 24 as valid, and StyleButton would then fix the button at zero width.
    // Skipping a zero side keeps the size invalid, so no fixed size is applied.
    if (SplitSize(ini->Value(section + QStringLiteral("/size")), &w, &h) && w != 0 && h != 0)
        dress.size = QSize(w, h);
    return dress;
}

QString CAppContext::ButtonStyleSheet(const QString &section, int *width, int *height, bool useCheck,
                                      bool border, const QString &file)
{
    auto ini = ButtonsFile(file);
    const QString normal = ButtonPicture(*ini, section, QStringLiteral("Normal"));
    const QString hover = ButtonPicture(*ini, section, QStringLiteral("Hover"));
    const QString disable = ButtonPicture(*ini, section, QStringLiteral("Disable"));
    // One picture serves both the pressed and the checked rule; useCheck selects the key it comes
    // from.
    const QString pressed = ButtonPicture(*ini, section, useCheck ? QStringLiteral("Check") : QStringLiteral("Click"));

    QString normalColor = m_mainColorStyle;
    QString hoverColor = m_mainColorStyle;
    const QString fontNormal = ini->Value(section + QStringLiteral("/FontNormal"));
    const QString fontHover = ini->Value(section + QStringLiteral("/FontHover"));
    if (!fontNormal.isEmpty())
        normalColor = ColorStyleText(fontNormal);
    if (!fontHover.isEmpty())
        hoverColor = ColorStyleText(fontHover);

    int w = 0, h = 0;
    // When the size cannot be split, the targets keep what the caller put in them, so set them
    // beforehand. A zero is passed on here, unlike in DressForButton.
    if (SplitSize(ini->Value(section + QStringLiteral("/size")), &w, &h)) {
        if (width)
            *width = w;
        if (height)
            *height = h;
    }

    static const QString tmpl = QStringLiteral(
        " QToolButton{background-image:url(%1);color:%2;border:%3px solid %4;border-radius:4px;}"
        "QToolButton:hover{background-image:url(%5);color:%6;}"
        "QToolButton:pressed{background-image:url(%7);color:%8;}"
        "QToolButton:disable{background-image:url(%9);color:%10;}"
        "QToolButton:checked{background-image:url(%11);color:%12;}");
    // The list order must match the marker numbers. Its 12 entries are what lets FillTemplate read
    // %10 to %12 as two digits. With border off the rule is still written, with width 0.
    return FillTemplate(tmpl, {normal, normalColor, border ? QStringLiteral("1") : QStringLiteral("0"),
                               m_borderColorStyle, hover, normalColor, pressed, hoverColor, disable,
                               normalColor, pressed, hoverColor});
}

QString CAppContext::ToolBoxItemStyleSheet(const QString &section, int *fontStart, QColor *normalColor,
                                           QColor *checkedColor, const QString &file)
{
    auto ini = ButtonsFile(file);
    const QString normal = ButtonPicture(*ini, section, QStringLiteral("Normal"));
    const QString hover = ButtonPicture(*ini, section, QStringLiteral("Hover"));
    const QString checked = ButtonPicture(*ini, section, QStringLiteral("Checked"));
    const QString disable = ButtonPicture(*ini, section, QStringLiteral("Disable"));

    const QString start = ini->Value(section + QStringLiteral("/fontStart"));
    // Only an empty value gives 10; text that is not a number gives 0.
    if (fontStart)
        *fontStart = start.isEmpty() ? 10 : start.toInt();
    const QString fn = ini->Value(section + QStringLiteral("/fontNormal"));
    const QString fc = ini->Value(section + QStringLiteral("/fontChecked"));
    if (normalColor)
        *normalColor = fn.isEmpty() ? m_mainColor : ColorFromText(fn);
    if (checkedColor)
        *checkedColor = fc.isEmpty() ? m_mainColor : ColorFromText(fc);

    // The normal picture sets the dimensions: its height is both minimum and maximum, its width
    // only a minimum. A 48 by 30 picture gives min-width 48 and both heights 30.
    const QSize size = m_skin.PictureSize(normal);
    static const QString tmpl = QStringLiteral(
        " QToolButton{background-image:url(%1);min-width:%2;max-height:%3;min-height:%4;}"
        "QToolButton:hover{background-image:url(%5);}"
        "QToolButton:checked{background-image:url(%6);}"
        "QToolButton:disable{background-image:url(%7);}");
    return FillTemplate(tmpl, {normal, QString::number(size.width()), QString::number(size.height()),
                               QString::number(size.height()), hover, checked, disable});
}

// Null pointers are skipped. The checked picture comes from key Checked here, but from Check in
// ButtonStyleSheet and from CheckNormal and its siblings in DressForButton, so each reader needs
// its own keys in the section.
void CAppContext::GetButtonPictures(const QString &section, QString *normal, QString *hover, QString *checked,
                                    QString *disable, const QString &file)
{
    auto ini = ButtonsFile(file);
    if (normal)
        *normal = ButtonPicture(*ini, section, QStringLiteral("Normal"));
    if (hover)
        *hover = ButtonPicture(*ini, section, QStringLiteral("Hover"));
    if (checked)
        *checked = ButtonPicture(*ini, section, QStringLiteral("Checked"));
    if (disable)
        *disable = ButtonPicture(*ini, section, QStringLiteral("Disable"));
}

void CAppContext::GetMainMargins(int *left, int *top, int *right, int *bottom) const
{
    if (left)
        *left = m_marginLeft;
    if (top)
        *top = m_marginTop;
    if (right)
        *right = m_marginRight;
    if (bottom)
        *bottom = m_marginBottom;
}

void CAppContext::GetMainSpace(int *space) const
{
    if (space)
        *space = m_space;
}

// Kind 0 gives the side border and 1 the sub-side border; other values give an empty text, as does
// a border with no side switched on.
QString CAppContext::GetSideBorderStyle(int kind) const
{
    if (kind == 0)
        return m_sideBorderStyle;
    if (kind == 1)
        return m_subSideBorderStyle;
    return QString();
}
