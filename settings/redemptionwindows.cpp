/*
 * Two settings windows over the data module. One edits the list of redemption items through a
 * RecordNavigator bound to ADOQuery18. The other reads and writes the single referral-points
 * value. A file-local event filter limits the referral box to digits, for typed keys and for text
 * committed by an input method. The referral window loads its value in the constructor and stores
 * it through settings::referralCreditSteps inside a transaction.
 */
#include "settings/redemptionwindows.h"

#include "settings/settingsteps.h"

#include "core/database.h"
#include "core/tdm1.h"
#include "widgets/forms.h"
#include "widgets/prompts.h"
#include "widgets/recordnavigator.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

using core::TDM1;

namespace settings {

namespace {

// Typed characters other than the digits 0-9 are dropped; control keys and
// shortcuts (Backspace, paste) pass.
class DigitsOnly : public QObject {
public:
    // Parented to the box, so the filter lives and dies with the widget it watches.
    explicit DigitsOnly(QWidget *box) : QObject(box) { box->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *k = static_cast<QKeyEvent *>(event);
            const bool shortcut = k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
            const QString text = k->text();
            // A key is dropped when it carries printable text (first code 32 or more, and not 127)
            // that is not exactly one digit. Backspace (8) and Enter (13) have control codes and
            // pass, as does any key held with Ctrl, Alt or Meta. Text of several characters is
            // dropped even when every character is a digit.
            if (!shortcut && !text.isEmpty() && text[0].unicode() >= 32 && text[0].unicode() != 127
                && !(text.size() == 1 && text[0] >= u'0' && text[0] <= u'9'))
                return true;
        } else if (event->type() == QEvent::InputMethod) {
            // Text an input method commits is typed too.
            auto *im = static_cast<QInputMethodEvent *>(event);
            QString digits;
            for (QChar c : im->commitString())
                if (c >= u'0' && c <= u'9')
                    digits += c;
            // The event is rebuilt only when something was removed: a commit of "1a2" becomes "12"
            // and is sent to the box in place of the original, which is then swallowed. An
            // all-digit commit passes unchanged.
            if (digits != im->commitString()) {
                QInputMethodEvent only(im->preeditString(), im->attributes());
                only.setCommitString(digits, im->replacementStart(), im->replacementLength());
                QCoreApplication::sendEvent(watched, &only);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// ------------------------------------------------------ redemption items

Tduihuanxiangmu::Tduihuanxiangmu(core::TDM1 &dm, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("duihuanxiangmu"));
    setProperty("childPosition", QPoint(350, 0));

    // The navigator works on ADOQuery18 over the table 兑换项目, and its grid shows the two columns
    // set next.
    m_nav = new ui::RecordNavigator(dm.ADOConnection1, dm.ADOQuery18, QStringLiteral("兑换项目"), QString(),
                                    "DBGridEh1", this);
    m_nav->setColumns({ui::column(u"兑换项目", 160), ui::column(u"兑换积分", 80)});
    auto *quit = ui::button(QStringLiteral("退出"), "BitBtn1", this);
    auto *top = new QHBoxLayout;
    top->addWidget(m_nav);
    top->addWidget(quit);

    auto *fields = new QWidget(this);
    m_item = ui::lineEdit("DBEdit1", fields);
    m_points = ui::lineEdit("DBEdit2", fields);
    auto *grid = new QGridLayout(fields);
    ui::putLabelled(grid, 0, 0, QStringLiteral("兑换项目"), m_item);
    ui::putLabelled(grid, 1, 0, QStringLiteral("单次兑换积分"), m_points);
    // Bound by column name, so the edits follow the navigator's current record.
    m_nav->bind(m_item, QStringLiteral("兑换项目"));
    m_nav->bind(m_points, QStringLiteral("兑换积分"));

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(fields);
    layout->addWidget(m_nav->listGroup(QStringLiteral("兑换项目列表"), this), 1);

    ui::enterOrder({m_item, m_points});
    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });

    m_nav->guardClose(this);
    // Rows come sorted by item name.
    m_nav->load(QStringLiteral("select * from 兑换项目 order by 兑换项目"));
}

// --------------------------------------------------------- referral points

Tyinjianjifen::Tyinjianjifen(core::TDM1 &dm, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("yinjianjifen"));
    setProperty("childPosition", QPoint(380, 0));

    auto *caption = new QLabel(QStringLiteral("每引荐一位新会员\n引荐人增加积分"), this);
    m_value = ui::lineEdit("Edit1", this);
    ui::labelFor(caption, m_value);
    new DigitsOnly(m_value);
    auto *ok = ui::button(QStringLiteral("确定"), "BitBtn1", this);
    auto *quit = ui::button(QStringLiteral("退出"), "BitBtn2", this);
    auto *valueRow = new QHBoxLayout;
    valueRow->addWidget(caption);
    valueRow->addWidget(m_value);
    valueRow->addWidget(new QLabel(QStringLiteral("分"), this));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(quit);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(valueRow);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &Tyinjianjifen::confirm);
    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });

    // The box starts empty, so a read that throws inside ui::guard leaves it empty.
    m_value->clear();
    ui::guard(this, [this] {
        TDM1 &dm = m_dm;
        TDM1::select(dm.ADOall, QStringLiteral("select * from 引荐积分"));
        m_value->setText(dm.ADOall.asString(QStringLiteral("引荐积分")));
    });
}

void Tyinjianjifen::confirm()
{
    // Only emptiness is checked here, because the digit filter already limits what can be typed.
    if (m_value->text().isEmpty()) {
        ui::prompts().message(this, ui::Icon::Error, QStringLiteral("提示"), QStringLiteral("请填写完整！"), ui::Ok);
        return;
    }
    TDM1 &dm = m_dm;
    // The update-or-insert and its log entry run as one transaction. If it fails, the window stays
    // open with the typed value still in the box.
    const bool stored = ui::runTransaction(this, dm.ADOConnection1,
                                           [&] { settings::referralCreditSteps(dm, m_value->text()); });
    if (!stored)
        return;
    ui::information(this, QStringLiteral("提示"), QStringLiteral("修改成功！"));
    ui::closeWindow(this);
}

} // namespace settings
