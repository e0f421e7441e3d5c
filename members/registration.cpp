/*
 * Member rows are written here: registration, editing and deletion each come as a Steps function
 * that runs its statements inside the caller's write transaction, and as a wrapper that opens a
 * core::Transaction on ADOConnection1 and commits only when the steps return normally. Every
 * lookup and statement goes through the one shared query object dm.ADOall, so a value read from it
 * is only good until the next statement runs on it. Dates are stored as text through
 * core::dateToText and read back through dateOrFail, which turns an unreadable text into a
 * ConversionError.
 */
#include "members/registration.h"

#include "actionlog/actionlog.h"

#include "core/database.h"
#include "core/formats.h"
#include "core/sqlquote.h"
#include "core/tdm1.h"

using core::q;
using core::TDM1;

namespace members {

namespace {

// Converts with core::textToDate and throws ConversionError quoting the text when the result is
// not a valid date, so a caller never receives an invalid QDate.
QDate dateOrFail(const QString &text)
{
    const QDate d = core::textToDate(text);
    if (!d.isValid())
        throw core::ConversionError(QStringLiteral("%1 不是有效的日期").arg(core::quoteForMessage(text)));
    return d;
}

} // namespace

CardState newCardState(TDM1 &dm, const QString &card)
{
    // The replacement record is checked first: a number found there as an old card is Retired even
    // if a member row still carries it.
    TDM1::select(dm.ADOall, QStringLiteral("select 旧卡号 from 挂失记录 where 旧卡号 =") + q(card));
    if (dm.ADOall.recordCount() > 0)
        return CardState::Retired;
    TDM1::select(dm.ADOall, QStringLiteral("select * from 会员卡信息 where 会员卡号 =") + q(card));
    if (dm.ADOall.recordCount() > 0)
        return CardState::Taken;
    return CardState::Free;
}

std::optional<QString> memberName(TDM1 &dm, const QString &card)
{
    // Reads the name from ADOall right after the select, before any other statement reuses the
    // query object.
    TDM1::select(dm.ADOall, QStringLiteral("select * from 会员卡信息 where 会员卡号=") + q(card));
    if (dm.ADOall.recordCount() == 0)
        return std::nullopt;
    return dm.ADOall.asString(QStringLiteral("会员姓名"));
}

// Positions are fixed and zero-based: for 18 characters the year is characters 6 to 9, the month
// 10 to 11 and the day 12 to 13; for 15 characters the two year digits at 6 to 7 get "19" put in
// front, and the month and day follow at 8 to 11.
std::optional<QDate> birthdayFromIdNumber(const QString &text)
{
    QString year, month, day;
    if (text.size() == 18) {
        year = text.mid(6, 4);
        month = text.mid(10, 2);
        day = text.mid(12, 2);
    } else if (text.size() == 15) {
        year = QStringLiteral("19") + text.mid(6, 2);
        month = text.mid(8, 2);
        day = text.mid(10, 2);
    } else {
        return std::nullopt;
    }
    // The pieces are joined as "year-month-day", so a 15-character text with "85", "03", "07" at
    // those places gives "1985-03-07"; when textToDate makes no valid date of the joined text,
    // ConversionError is thrown instead of nullopt.
    return dateOrFail(year + u'-' + month + u'-' + day);
}

QDate storedDate(const QString &text)
{
    return dateOrFail(text);
}

RegistrationOutcome registrationSteps(TDM1 &dm, const MemberEntry &m, const QString &operatorNumber,
                                      const QDateTime &when)
{
    // An empty referrer card means no referrer: no check, no referral points and no ledger row.
    const bool referred = !m.referrerCard.isEmpty();
    // Checked inside the transaction, before any write, so a referrer removed
    // meanwhile cannot leave a member pointing at nobody.
    if (referred && !memberName(dm, m.referrerCard))
        return RegistrationOutcome::UnknownReferrer;

    // The category is always the fixed "积分卡"; 生日 gets birthdayText of the birthday and 会员生日 its
    // full date text, so both columns come from the one date.
    TDM1::execute(dm.ADOall,
                  QStringLiteral("insert into 会员卡信息([备注],[生日],[会员卡号],[卡类别],[会员姓名],[性别],[邮编],[会员生日],"
                                 "[地址],[固定电话],[手机],[引荐人卡号],[引荐人姓名],[起用日期]) values (")
                      + q(m.remark) + u',' + q(core::birthdayText(m.birthday)) + u',' + q(m.card) + u','
                      + q(QStringLiteral("积分卡")) + u',' + q(m.name) + u',' + q(m.sex) + u',' + q(m.postcode) + u','
                      + q(core::dateToText(m.birthday)) + u',' + q(m.address) + u',' + q(m.phone) + u','
                      + q(m.mobile) + u',' + q(m.referrerCard) + u',' + q(m.referrerName) + u','
                      + q(core::dateToText(m.startDate)) + u')');
    // The log text names the referrer's card only for a referred member.
    actionlog::append(dm, QStringLiteral("新增会员"), m.card,
                      m.name + (referred ? QStringLiteral("，引荐人 ") + m.referrerCard : QString()));
    if (!referred)
        return RegistrationOutcome::Registered;

    // The referral award is read as text from 引荐积分 and put in through qNumber both as the
    // referrer's point increase and as the ledger's 增减积分, so the two always agree.
    TDM1::select(dm.ADOall, QStringLiteral("select * from 引荐积分"));
    const QString points = dm.ADOall.asString(QStringLiteral("引荐积分"));
    TDM1::execute(dm.ADOall, QStringLiteral("update 会员卡信息 set 积分=积分+") + core::qNumber(points)
                                 + QStringLiteral(" where 会员卡号=") + q(m.referrerCard));
    // The ledger row is stamped with `when` and the operator as 经手人.
    TDM1::execute(dm.ADOall,
                  QStringLiteral("insert into 流水记录([会员卡号],[会员姓名],[增减积分],[增减原因],[日期],[时间],[经手人]) values (")
                      + q(m.referrerCard) + u',' + q(m.referrerName) + u',' + core::qNumber(points) + u','
                      + q(QStringLiteral("引荐会员")) + u',' + q(core::dateToText(when.date())) + u','
                      + q(core::timeToText(when.time())) + u',' + q(operatorNumber) + u')');
    return RegistrationOutcome::Registered;
}

RegistrationOutcome registerMember(TDM1 &dm, const MemberEntry &m, const QString &operatorNumber,
                                   const QDateTime &when)
{
    // The transaction is opened before any step; if the steps throw or return UnknownReferrer,
    // commit is skipped.
    core::Transaction tx(dm.ADOConnection1);
    const RegistrationOutcome r = registrationSteps(dm, m, operatorNumber, when);
    if (r == RegistrationOutcome::Registered)
        tx.commit();
    return r;
}

namespace {

// Another counter may have deleted or renumbered the member since it was
// loaded: a statement that changed no row must not be reported as done.
void requireChangedRow(TDM1 &dm)
{
    // changes() is read straight after the statement it checks, before any other statement runs on
    // the connection.
    if (dm.ADOConnection1.changes() == 0)
        throw core::Refusal(QStringLiteral("此卡号不存在！"));
}

} // namespace

void updateSteps(TDM1 &dm, const MemberEntry &m)
{
    // The where clause matches on m.card, the same value written into 会员卡号, so this update never
    // renumbers a card; a card with no row throws through requireChangedRow.
    TDM1::execute(dm.ADOall,
                  QStringLiteral("update 会员卡信息 set 会员卡号=+") + q(m.card) + QStringLiteral(",会员姓名=+") + q(m.name)
                      + QStringLiteral(",性别=+") + q(m.sex) + QStringLiteral(",\r\n邮编=") + q(m.postcode)
                      + QStringLiteral(",会员生日=") + q(core::dateToText(m.birthday)) + QStringLiteral(",地址=")
                      + q(m.address) + QStringLiteral(",固定电话=") + q(m.phone) + QStringLiteral(",\r\n手机=")
                      + q(m.mobile) + QStringLiteral(",引荐人卡号=") + q(m.referrerCard) + QStringLiteral(",引荐人姓名=")
                      + q(m.referrerName) + QStringLiteral(",起用日期=") + q(core::dateToText(m.startDate))
                      + QStringLiteral(",生日=") + q(core::birthdayText(m.birthday)) + QStringLiteral(",备注=")
                      + q(m.remark) + QStringLiteral(" where 会员卡号=") + q(m.card));
    requireChangedRow(dm);
    // Team rows whose member is this card get the new name and the referrer as 卡号 and 姓名; no row
    // check follows, so a member in no team passes.
    TDM1::execute(dm.ADOall, QStringLiteral("update 团队 set 团队成员姓名=+") + q(m.name) + QStringLiteral(",\r\n卡号=")
                                 + q(m.referrerCard) + QStringLiteral(",姓名=") + q(m.referrerName)
                                 + QStringLiteral(" where 团队成员卡号=") + q(m.card));
    actionlog::append(dm, QStringLiteral("修改会员"), m.card, m.name);
}

void updateMember(TDM1 &dm, const MemberEntry &m)
{
    // Commit is reached only when updateSteps did not throw.
    core::Transaction tx(dm.ADOConnection1);
    updateSteps(dm, m);
    tx.commit();
}

void deleteSteps(TDM1 &dm, const QString &card)
{
    // Only the member row goes; ledger, team and replacement rows for the card are left as they
    // are.
    TDM1::execute(dm.ADOall, QStringLiteral("delete  from 会员卡信息 where 会员卡号=") + q(card) + u' ');
    requireChangedRow(dm);
    actionlog::append(dm, QStringLiteral("删除会员"), card);
}

void deleteMember(TDM1 &dm, const QString &card)
{
    // Commit is reached only when deleteSteps did not throw.
    core::Transaction tx(dm.ADOConnection1);
    deleteSteps(dm, card);
    tx.commit();
}

} // namespace members
