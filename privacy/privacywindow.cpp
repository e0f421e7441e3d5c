/*
 * Puts two actions on the shared member panel: the panel looks up or picks a member, and the
 * export and anonymisation buttons act on the member it has loaded. The buttons follow the panel's
 * signals, enabled on memberLoaded and disabled on cleared or cardEdited. Each handler also checks
 * hasMember again before reading member(). Export asks for a file and calls exportMemberData;
 * anonymisation asks for confirmation, runs anonymiseSteps inside ui::runTransaction and then
 * clears the panel.
 */
#include "privacy/privacywindow.h"

#include "core/database.h"
#include "core/session.h"
#include "core/tdm1.h"
#include "privacy/personaldata.h"
#include "widgets/forms.h"
#include "widgets/prompts.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace privacy {

namespace {

// A member whose card is reported lost keeps the right to a copy and to
// erasure: the panel shows such a card instead of refusing it.
members::PanelOptions privacyOptions()
{
    members::PanelOptions o;
    o.refuseLost = false;
    o.statistics = false;
    o.storedValue = false;
    o.searchHint = QStringLiteral("模糊查找");
    return o;
}

// Taken when an action runs, inside the guarded call, so the recorded time comes after the user
// has answered the dialog.
Stamp now()
{
    return Stamp{core::loggedInOperator(), QDateTime::currentDateTime()};
}

} // namespace

PrivacyWindow::PrivacyWindow(core::TDM1 &dm, QWidget *parent)
    : PanelWindow(dm, privacyOptions(), parent)
    , m_export(ui::button(QStringLiteral("导出个人信息"), "BitBtn1", this))
    , m_anonymise(ui::button(QStringLiteral("匿名化"), "BitBtn3", this))
{
    setObjectName(QStringLiteral("gerenxinxi"));
    setProperty("childPosition", QPoint(130, 0));
    setMinimumSize(900, 360);

    auto *quit = ui::button(QStringLiteral("退出"), "BitBtn2", this);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_export);
    bottom->addWidget(m_anonymise);
    bottom->addWidget(quit);
    layOutAround(ui::heading(QStringLiteral("会员个人信息"), this, QStringLiteral("blue")), bottom);

    connect(m_export, &QPushButton::clicked, this, &PrivacyWindow::exportData);
    connect(m_anonymise, &QPushButton::clicked, this, &PrivacyWindow::anonymise);
    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });
    connect(m_panel, &members::MemberPanel::memberLoaded, this, [this] {
        setActionsEnabled(true);
        m_export->setFocus();
    });
    // Only the member looked up or picked may be acted on.
    connect(m_panel, &members::MemberPanel::cleared, this, [this] { setActionsEnabled(false); });
    connect(m_panel, &members::MemberPanel::cardEdited, this, [this] { setActionsEnabled(false); });
    // Disabled at first, since no member is loaded yet.
    setActionsEnabled(false);
}

void PrivacyWindow::setActionsEnabled(bool on)
{
    m_export->setEnabled(on);
    m_anonymise->setEnabled(on);
}

void PrivacyWindow::exportData()
{
    if (!m_panel->hasMember())
        return;
    const members::LoadedMember member = m_panel->member();
    // The suggested name carries the card, so card A1 gives "会员A1个人信息.xlsx".
    const ui::SaveChoice choice = ui::prompts().saveFile(this, QStringLiteral("导出个人信息"),
                                                         QStringLiteral("Excel 工作簿|*.xlsx"), 1,
                                                         QStringLiteral("会员%1个人信息.xlsx").arg(member.card));
    if (choice.cancelled())
        return;
    QString path = choice.fileName;
    // Case is ignored here: "report" becomes "report.xlsx", while "R.XLSX" is kept as it is.
    if (!path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
        path += QStringLiteral(".xlsx");
    bool done = false;
    // A Refusal is shown here and leaves done false, so no success message follows. Any other
    // exception leaves the lambda for ui::guard.
    ui::guard(this, [&] {
        try {
            exportMemberData(m_dm, member.card, path, now());
            done = true;
        } catch (const core::Refusal &r) {
            ui::error(this, QStringLiteral("提示"), r.text());
        }
    });
    if (done)
        ui::information(this, QStringLiteral("提示"), QStringLiteral("个人信息已导出到 %1").arg(path));
}

void PrivacyWindow::anonymise()
{
    if (!m_panel->hasMember())
        return;
    const members::LoadedMember member = m_panel->member();
    if (!ui::askOkCancel(this, QStringLiteral("提示"),
                         QStringLiteral("确定要将会员 %1 %2 的个人信息匿名化吗？此操作不能撤销。").arg(member.card, member.name)))
        return;
    // When this returns false, the panel keeps the member and nothing more is shown.
    if (!ui::runTransaction(this, m_dm.ADOConnection1, [&] { anonymiseSteps(m_dm, member.card, now()); }))
        return;
    ui::information(this, QStringLiteral("提示"), QStringLiteral("会员 %1 的个人信息已匿名化。").arg(member.card));
    // The panel still shows the name that was just replaced, so it is emptied and the card field
    // takes focus for the next lookup.
    m_panel->fullClear();
    m_panel->cardEdit()->setFocus();
}

} // namespace privacy
