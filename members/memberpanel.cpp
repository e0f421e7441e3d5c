/*
 * Provides the member panel used inside several windows, and PanelWindow, a widget that hosts one.
 * MemberPanel loads a member in two ways: Enter in the card box (lookUp), or a pick from the list
 * that the four 查 buttons fill (pick). Both go through load, which sets up lookUpCard from
 * PanelOptions and answers refusals with prompts and history windows. For a Found member, load
 * fills the boxes and labels, records the member in m_member and emits memberLoaded. Optional
 * labels are created only when their option is on, so later uses check them for null. search and
 * fullClear empty the panel and emit cleared, with true only from search.
 */
#include "members/memberpanel.h"

#include "core/querymodel.h"
#include "core/sqlquote.h"
#include "core/tdm1.h"
#include "members/memberlookup.h"
#include "storedvalue/storedvalue.h"
#include "widgets/forms.h"
#include "widgets/opener.h"
#include "widgets/picklist.h"
#include "widgets/prompts.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

using core::q;
using core::TDM1;

namespace members {

namespace {

// Values are shown in labels rather than boxes. They can be selected with the mouse but not
// edited.
QLabel *valueLabel(const char *name, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setMinimumWidth(90);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

} // namespace

// Only the panel is created here. The hosting window arranges it later through layOutAround.
PanelWindow::PanelWindow(TDM1 &dm, const PanelOptions &options, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
    , m_panel(new MemberPanel(dm, options, this))
{
}

void PanelWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The flag keeps the card focus and firstShown to the first show, not every time the window
    // reappears.
    if (!m_shown) {
        m_shown = true;
        m_panel->cardEdit()->setFocus();
        firstShown();
    }
}

// The stretch keeps the heading and panel at the top and pushes the bottom layout to the window's
// foot.
void PanelWindow::layOutAround(QWidget *heading, QLayout *bottom)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(m_panel);
    layout->addStretch();
    layout->addLayout(bottom);
}

MemberPanel::MemberPanel(TDM1 &dm, const PanelOptions &options, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
    , m_options(options)
{
    setObjectName(QStringLiteral("MemberPanel"));

    m_card = ui::lineEdit("Edit1", this);
    m_name = ui::lineEdit("Edit3", this);
    m_postcode = ui::lineEdit("Edit4", this);
    m_phone = ui::lineEdit("Edit5", this);
    m_mobile = ui::lineEdit("Edit6", this);
    m_category = valueLabel("Label16", this);
    m_sex = valueLabel("Label23", this);
    m_birthday = valueLabel("Label24", this);
    m_address = valueLabel("Label25", this);
    m_points = valueLabel("Label26", this);
    m_startDate = valueLabel("Label27", this);

    auto *grid = new QGridLayout;
    auto captioned = [&](int row, int col, const QString &caption, QWidget *w, QWidget *after = nullptr) {
        ui::putLabelled(grid, row, col, caption, w, 1, after);
    };
    // Index i of these buttons matches the name, postcode, phone, mobile order used by the Enter
    // handlers and by search(i).
    const char *buttonNames[4] = {"BitBtn5", "BitBtn6", "BitBtn7", "BitBtn8"};
    for (int i = 0; i < 4; ++i) {
        auto *b = ui::button(QStringLiteral("查"), buttonNames[i], this);
        b->setToolTip(options.searchHint);
        b->setFixedWidth(28);
        m_searchButtons[i] = b;
        connect(b, &QPushButton::clicked, this, [this, i] { search(i); });
    }
    auto *prompt = ui::redNote(QStringLiteral("刷卡或输入卡号后回车"), this);
    if (options.bluePrompt)
        prompt->setStyleSheet(QStringLiteral("color: blue;"));
    grid->addWidget(prompt, 0, 1);
    captioned(1, 0, QStringLiteral("会员卡号"), m_card);
    captioned(1, 2, QStringLiteral("卡类别:"), m_category);
    captioned(1, 4, QStringLiteral("会员姓名"), m_name, m_searchButtons[0]);
    captioned(1, 6, QStringLiteral("会员性别:"), m_sex);
    captioned(2, 0, QStringLiteral("邮编"), m_postcode, m_searchButtons[1]);
    captioned(2, 2, QStringLiteral("会员生日:"), m_birthday);
    captioned(2, 4, QStringLiteral("地址:"), m_address);
    captioned(3, 0, QStringLiteral("固定电话"), m_phone, m_searchButtons[2]);
    captioned(3, 2, QStringLiteral("手机号码"), m_mobile, m_searchButtons[3]);
    captioned(3, 4, QStringLiteral("现有积分:"), m_points);
    captioned(3, 6, QStringLiteral("起用日期:"), m_startDate);
    // Row 4 is filled left to right, so the referrer pair moves four columns right when statistics
    // are shown.
    int col = 0;
    if (options.statistics) {
        m_count = valueLabel("Label30", this);
        m_total = valueLabel("Label20", this);
        captioned(4, col, QStringLiteral("消费次数:"), m_count);
        captioned(4, col + 2, QStringLiteral("累计金额:"), m_total);
        col += 4;
    }
    if (options.referrer) {
        m_referrerCard = valueLabel("Label39", this);
        m_referrerName = valueLabel("Label40", this);
        captioned(4, col, QStringLiteral("引荐人卡号："), m_referrerCard);
        captioned(4, col + 2, QStringLiteral("引荐人姓名："), m_referrerName);
    }
    if (options.storedValue) {
        m_balance = valueLabel("Label42", this);
        captioned(5, 2, QStringLiteral("储值余额:"), m_balance);
    }
    if (options.detailButton)
        addDetailButton(grid);
    // The discount box is built whenever the discount is read, but it is only visible with
    // discountShown.
    if (options.discount) {
        m_discount = ui::lineEdit("Edit7", this);
        m_discount->setReadOnly(true);
        m_discount->setFixedWidth(60);
        auto *label = new QLabel(QStringLiteral("折扣"), this);
        label->setObjectName(QStringLiteral("Label7"));
        auto *unit = new QLabel(QStringLiteral("%"), this);
        unit->setObjectName(QStringLiteral("Label8"));
        ui::labelFor(label, m_discount);
        auto *h = new QHBoxLayout;
        h->addWidget(label);
        h->addWidget(m_discount);
        h->addWidget(unit);
        h->addStretch();
        grid->addLayout(h, 5, 0, 1, 2);
        for (QWidget *w : std::initializer_list<QWidget *>{label, m_discount, unit})
            w->setVisible(options.discountShown);
    }

    // The member list, hidden until a search runs.
    m_listBox = new ui::PickList(options.listTitle, "DBGridEh1", "BitBtn3", &dm.ADOQuery7, this);
    m_listBox->setObjectName(QStringLiteral("GroupBoxMembers"));
    m_listBox->setMinimumWidth(320);
    // Choosing a row in the list loads that member.
    connect(m_listBox, &ui::PickList::picked, this, [this] { pick(); });

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(grid, 1);
    outer->addWidget(m_listBox);

    ui::onEnter(m_card, [this] { lookUp(); });
    connect(m_card, &QLineEdit::textEdited, this, &MemberPanel::cardEdited);
    QLineEdit *const boxes[4] = {m_name, m_postcode, m_phone, m_mobile};
    // Enter in a search box presses its own 查 button.
    for (int i = 0; i < 4; ++i)
        ui::onEnter(boxes[i], [b = m_searchButtons[i]] { b->click(); });
}

QGroupBox *MemberPanel::memberList() const
{
    return m_listBox;
}

QTableView *MemberPanel::memberGrid() const
{
    return m_listBox->grid();
}

void MemberPanel::lookUp()
{
    load(m_card->text(), true);
}

// Column 0 of the list is the card number. With no current row the card stays empty and is still
// passed on to load.
void MemberPanel::pick()
{
    QString card;
    const int row = m_listBox->currentRow();
    if (row >= 0)
        card = m_listBox->model()->data(m_listBox->model()->index(row, 0)).toString();
    load(card, false);
}

void MemberPanel::addDetailButton(QGridLayout *grid)
{
    auto *detail = ui::button(QStringLiteral("详细记录"), "BitBtn4", this);
    grid->addWidget(detail, 5, 7);
    // The member last shown, whatever the card box holds now.
    connect(detail, &QPushButton::clicked, this, [this] {
        ui::guard(this, [this] {
            // m_remembered is the member last loaded, so the record shown belongs to that member
            // even if the card box was edited since.
            TDM1::select(m_dm.ADOQuery8, QStringLiteral("select * from 流水记录 where 会员卡号=") + q(m_remembered));
            ui::openWindow(QStringLiteral("Txiangxijilu"), QStringLiteral("会员积分增减详细记录"));
        });
    });
}

void MemberPanel::load(const QString &card, bool byLookup)
{
    ui::guard(this, [&] {
        TDM1 &dm = m_dm;
        LookupSteps steps;
        // Enter always checks for a retired number; a pick checks only when the options ask for
        // it.
        steps.replacedCheck = byLookup || m_options.replacedCheckOnPick;
        steps.refuseLost = m_options.refuseLost;
        steps.statistics = m_options.statistics;
        steps.discount = m_options.discount;
        steps.balance = m_options.storedValue;
        const LookupResult r = lookUpCard(dm, card, steps);
        switch (r.status) {
        case CardStatus::Replaced: {
            if (m_options.hideListOnReplacedPick && !byLookup)
                m_listBox->hide();
            if (ui::askOkCancel(this, QStringLiteral("系统提示"), m_options.replacedQuestion)) {
                TDM1::select(dm.ADOQuery9, QStringLiteral("select * from 挂失记录 where 旧卡号=") + q(card));
                ui::openWindow(QStringLiteral("Tguashilishi"), m_options.replacedHistoryTitle);
            }
            return; // elsewhere the member list stays as it is
        }
        case CardStatus::Unknown:
            // The error is parented to the top window rather than the panel.
            ui::error(window(), QStringLiteral("提示"), QStringLiteral("此卡号不存在！"));
            if (!byLookup)
                m_listBox->hide();
            return;
        case CardStatus::Lost:
            if (!byLookup)
                m_listBox->hide();
            if (ui::askOkCancel(this, QStringLiteral("系统提示"),
                                QStringLiteral("此卡已经挂失，不能使用,需要打开挂失记录吗？"))) {
                TDM1::select(dm.ADOQuery10, QStringLiteral("select * from 口头挂失记录 where 会员卡号=") + q(card));
                ui::openWindow(QStringLiteral("Tkoutoujilu"),
                               byLookup ? m_options.lostHistoryTitleOnLookup : QStringLiteral("挂失记录"));
            }
            return;
        case CardStatus::Found:
            break;
        }

        const MemberRecord &row = r.member;
        m_category->setText(row.category);
        m_name->setText(row.name);
        m_sex->setText(row.sex);
        // With pickShowsIdNumber, a pick shows the ID number in the postcode box, matching an
        // ID-number search list.
        m_postcode->setText(!byLookup && m_options.pickShowsIdNumber ? row.idNumber : row.postcode);
        m_birthday->setText(row.birthday);
        m_address->setText(row.address);
        m_phone->setText(row.phone);
        m_mobile->setText(row.mobile);
        m_points->setText(row.points);
        m_startDate->setText(row.startDate);
        if (m_referrerCard) {
            m_referrerCard->setText(row.referrerCard);
            m_referrerName->setText(row.referrerName);
        }
        // After a pick the card box gets the picked number; after Enter it keeps the text as
        // typed.
        if (!byLookup)
            m_card->setText(card);
        // m_member keeps the row's stored number, name, category, referrer, points and lost flag
        // for the hosting window.
        m_member = LoadedMember{row.card, row.name, row.category, row.referrerCard, row.referrerName, row.points,
                                row.lost};
        m_remembered = byLookup ? m_card->text() : card;
        if (m_count) {
            m_count->setText(r.purchases);
            m_total->setText(r.total);
        }
        if (m_discount)
            m_discount->setText(r.discount);
        if (m_balance)
            m_balance->setText(storedvalue::formatFen(r.balanceFen) + QStringLiteral("元"));
        if (!byLookup)
            m_listBox->hide();
        emit memberLoaded(byLookup);
    });
}

void MemberPanel::clearLabels()
{
    // Labels whose option is off were never created and are skipped.
    for (QLabel *l : {m_category, m_sex, m_birthday, m_address, m_points, m_startDate, m_count, m_total,
                      m_referrerCard, m_referrerName, m_balance})
        if (l)
            l->clear();
    if (m_discount)
        m_discount->clear();
}

void MemberPanel::fullClear()
{
    m_card->clear();
    for (QLineEdit *e : {m_name, m_postcode, m_phone, m_mobile})
        e->clear();
    clearLabels();
    m_member = {};
    emit cleared(false);
}

// Keeps the label and m_member in step when the hosting window changes the points.
void MemberPanel::showPoints(const QString &points)
{
    m_points->setText(points);
    m_member.points = points;
}

void MemberPanel::search(int which)
{
    // With searchIdNumber the second box searches 身份证号 instead of 邮编, and the list's third column
    // becomes 身份证号 instead of 手机.
    const bool idNumber = m_options.searchIdNumber;
    QLineEdit *boxes[4] = {m_name, m_postcode, m_phone, m_mobile};
    const QString columns[4] = {QStringLiteral("会员姓名"), idNumber ? QStringLiteral("身份证号") : QStringLiteral("邮编"),
                                QStringLiteral("固定电话"), QStringLiteral("手机")};
    // The previous member is dropped first, so no stale member stays loaded while the list is
    // open.
    m_card->clear();
    clearLabels();
    m_member = {};
    emit cleared(true);
    // Only the box being searched keeps its text, so the criterion in use is the one left visible.
    for (int i = 0; i < 4; ++i)
        if (i != which)
            boxes[i]->clear();
    const QString text = boxes[which]->text();
    ui::guard(this, [&] {
        TDM1::select(m_dm.ADOQuery7,
                     (idNumber ? QStringLiteral("select 会员卡号,会员姓名,身份证号 from 会员卡信息 where ")
                             : QStringLiteral("select 会员卡号,会员姓名,手机 from 会员卡信息 where "))
                         + columns[which] + QStringLiteral(" like ") + core::qContains(text));
    });
    // The list is shown after the select whatever it returned, so an empty result shows an empty
    // list.
    m_listBox->show();
}

} // namespace members
