/*
 * Lets the operator adjust four picture values with sliders and keeps those sliders in step with
 * the active pane. A slider change enters its own slot, which joins the new value with the other
 * three slider positions and hands all four to SendColor. In the other direction
 * OnActiveWndChanged asks the device for its values, and the answer arrives later through the
 * parent's sig_setColor at slot_SetColorPose. The sliders themselves are the only store of the
 * values.
 */
#include "colorcontrolwidget.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "data/playwndinfo.h"
#include "hub/controllers/devicehandle.h"
#include "widgets/myslider.h"

#include <QGridLayout>
#include <QLabel>

#include <mutex>

namespace {
enum { ColorMin = 1, ColorMax = 128, ColorMiddle = 64 };

// The captions are keys of the language file, which gives each its whole, capitalised text.
QString Caption(const char *key)
{
    return CInitLanguage::Translate(QLatin1String(key));
}
}

CColorControlWidget::CColorControlWidget(QWidget *parent)
    : QWidget(parent)
{
    // The type chooses the layout, 1 for stacked captions and anything else for one line per
    // value; type 2 also gets white text.
    const int oem = CAppContext::GetInstance()->GetOemType();
    BuildUi(oem);
    if (oem == 2)
        setStyleSheet(QStringLiteral("color:rgb(255,255,255);"));
    // The panel passes on the values a device reported for the active pane.
    if (parent && parent->metaObject()->indexOfSignal("sig_setColor(int,int,int,int)") >= 0)
        connect(parent, SIGNAL(sig_setColor(int,int,int,int)), this, SLOT(slot_SetColorPose(int,int,int,int)));
}

void CColorControlWidget::BuildUi(int oemType)
{
    // Creates one slider with its number label and stores both through the given member addresses.
    // The start value is set before the label is connected, so the label gets the same constant as
    // its first text.
    auto makeSlider = [this](CMySlider **slider, QLabel **value) {
        *slider = new CMySlider(this);
        (*slider)->setRange(ColorMin, ColorMax);
        (*slider)->setValue(ColorMiddle);
        *value = new QLabel(QString::number(ColorMiddle), this);
        connect(*slider, &CMySlider::valueChanged, *value, QOverload<int>::of(&QLabel::setNum));
    };
    makeSlider(&m_brightness, &m_lbBrightnessValue);
    makeSlider(&m_contrast, &m_lbContrastValue);
    makeSlider(&m_saturation, &m_lbSaturationValue);
    makeSlider(&m_hue, &m_lbHueValue);
    // The sending slots are connected only after makeSlider has set the start positions, so
    // building the page cannot send colours to a device.
    connect(m_brightness, &CMySlider::valueChanged, this, &CColorControlWidget::slot_ColorChanged);
    connect(m_contrast, &CMySlider::valueChanged, this, &CColorControlWidget::slot_ContrastChanged);
    connect(m_saturation, &CMySlider::valueChanged, this, &CColorControlWidget::slot_SaturationChanged);
    connect(m_hue, &CMySlider::valueChanged, this, &CColorControlWidget::slot_HueChanged);

    struct Row { QString text; CMySlider *slider; QLabel *value; };
    QGridLayout *grid = new QGridLayout(this);
    grid->setHorizontalSpacing(2);
    if (oemType == 1) {
        // Each label on a row of its own, its slider and value on the next.
        const Row rows[] = {{Caption("Brightness:"), m_brightness, m_lbBrightnessValue},
                            {Caption("contrast:"), m_contrast, m_lbContrastValue},
                            {Caption("hue:"), m_hue, m_lbHueValue},
                            {Caption("saturation:"), m_saturation, m_lbSaturationValue}};
        grid->setVerticalSpacing(2);
        grid->setAlignment(Qt::AlignCenter);
        int r = 0;
        // Each pass uses two grid rows. With r at 0 the caption takes row 0 across both columns,
        // slider and value share row 1, and r ends at 2 for the next caption; four entries fill
        // rows 0 to 7.
        for (const Row &row : rows) {
            grid->addWidget(new QLabel(row.text, this), r++, 0, 1, 2);
            grid->addWidget(row.slider, r, 0);
            grid->addWidget(row.value, r++, 1);
        }
        return;
    }
    const Row rows[] = {{Caption("Brightness:"), m_brightness, m_lbBrightnessValue},
                        {Caption("hue:"), m_hue, m_lbHueValue},
                        {Caption("contrast:"), m_contrast, m_lbContrastValue},
                        {Caption("saturation:"), m_saturation, m_lbSaturationValue}};
    int r = 0;
    for (const Row &row : rows) {
        grid->addWidget(new QLabel(row.text, this), r, 0);
        grid->addWidget(row.slider, r, 1);
        // r moves on only with the last cell, so caption, slider and value stay on one row.
        grid->addWidget(row.value, r++, 2);
    }
}

int CColorControlWidget::Brightness() const { return m_brightness->value(); }
int CColorControlWidget::Contrast() const { return m_contrast->value(); }
int CColorControlWidget::Saturation() const { return m_saturation->value(); }
int CColorControlWidget::Hue() const { return m_hue->value(); }

void CColorControlWidget::OnActiveWndChanged(int pane)
{
    CAppContext *ctx = CAppContext::GetInstance();
    CPlayWndInfo *record = ctx->GetLivePane(pane);
    // For a pane without a record the sliders keep their positions and no device is asked.
    if (!record)
        return;
    bool live = false;
    {
        // The inner block frees the pane mutex before the device call or the slider update below,
        // so neither runs under this lock.
        std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
        live = record->state == 1;
    }
    if (live)
        CDeviceHandle::GetInstance()->GetVideoColor(record); // answered by notification 15
    else
        slot_SetColorPose(ColorMiddle, ColorMiddle, ColorMiddle, ColorMiddle);
}

void CColorControlWidget::slot_SetColorPose(int brightness, int contrast, int saturation, int hue)
{
    // Silent positions: a reported value is not sent back to the device.
    const std::pair<CMySlider *, int> sliders[] = {{m_brightness, brightness}, {m_contrast, contrast},
                                                   {m_saturation, saturation}, {m_hue, hue}};
    for (const auto &s : sliders)
        s.first->setValue(s.second);
    // The labels read the sliders back instead of taking the arguments, so they show the position
    // the slider really holds.
    m_lbBrightnessValue->setNum(m_brightness->value());
    m_lbContrastValue->setNum(m_contrast->value());
    m_lbSaturationValue->setNum(m_saturation->value());
    m_lbHueValue->setNum(m_hue->value());
}

void CColorControlWidget::slot_ColorChanged(int value)
{
    // The changed value comes from the signal and the others from their sliders. Moving brightness
    // to 70 with the rest at 64 sends 70, 64, 64, 64.
    SendColor(value, Contrast(), Saturation(), Hue());
}

void CColorControlWidget::slot_ContrastChanged(int value)
{
    SendColor(Brightness(), value, Saturation(), Hue());
}

void CColorControlWidget::slot_SaturationChanged(int value)
{
    SendColor(Brightness(), Contrast(), value, Hue());
}

void CColorControlWidget::slot_HueChanged(int value)
{
    SendColor(Brightness(), Contrast(), Saturation(), value);
}

void CColorControlWidget::SendColor(int brightness, int contrast, int saturation, int hue)
{
    // The four values always travel together, in the order brightness, contrast, saturation, hue,
    // which differs from the order of the rows on screen. No pane is named here.
    CDeviceHandle::GetInstance()->SetVideoColor(brightness, contrast, saturation, hue);
}
