/*
 * Holds the caption and hidden mark of each flag and performs the database steps for adding,
 * changing and deleting operators, changing a password and recording a login. Each step sends its
 * SQL through dm.ADOall and reads affected-row counts from dm.ADOConnection1.changes(). It must
 * run inside a transaction the caller has opened. Refusals are thrown as core::Refusal carrying
 * the text to show. Flags 1 to kColumnFlags are columns of the 操作员 row and the later ones are rows
 * of 操作员权限, so every read and write of flags covers both stores. Each completed step appends an
 * entry to the action log.
 */
#include "shell/operatorsteps.h"

#include "actionlog/actionlog.h"
#include "core/database.h"
#include "core/passwords.h"
#include "core/schema.h"
#include "core/sqlquote.h"
#include "core/tdm1.h"

#include <algorithm>

using core::q;
using core::TDM1;

namespace operators {

// Stops the build if the flag count and the core's highest flag drift apart, so every flag has a
// caption entry and a box.
static_assert(kFlagCount == core::kHighestFlag, "every flag a version grants has its box");

namespace {

// One flag's box caption and whether FlagBoxes hides its box unless the show-hidden setting is on.
struct FlagDef {
    const char16_t *caption;
    bool hidden;
};

// Indexed by flag - 1, so the first entry is flag 1.
constexpr FlagDef kFlags[kFlagCount] = {
    {u"操作人员设置", false},       {u"店铺名称设置", false},     {u"数据库备份", false},
    {u"数据库恢复", false},         {u"历史数据清除", false},     {u"数据初始化", false},
    {u"会员卡类别设置", true},      {u"新增/修改会员卡信息", false}, {u"会员查询", false},
    {u"全部会员信息", false},       {u"会员卡挂失及取消", false}, {u"会员卡更换", false},
    {u"购买积分", false},           {u"积分兑换", false},         {u"退货减积分", true},
    {u"会员积分增减历史记录", false}, {u"会员卡挂失记录", false},   {u"会员卡更换记录", false},
    {u"会员生日提醒", false},       {u"积分手动清零", false},     {u"会员消费记录", false},
    {u"商品档案预录入", false},     {u"引荐人增加积分设置", false}, {u"其他途径获得积分", true},
    {u"消费积分", true},            {u"兑换项目设置", false},
    {u"会员充值", false},           {u"修改充值赠送", false},     {u"储值调整", false},
    {u"储值流水查询", false},
    {u"购买套餐", false},           {u"套餐消费", false},         {u"套餐退款", false},
    {u"套餐项目设置", false},       {u"套餐流水查询", false},
    {u"会员导入", false},           {u"个人信息", false},
    {u"经营统计", false},           {u"交班报表", false},         {u"会员分析", false},
    {u"统计核对", false},           {u"操作日志查询", false},
};

QString flagValue(const Flags &f, int flag)
{
    // A set flag is written as "-1" and a clear one as "0"; flag 3 reads index 2.
    return f[flag - 1] ? QStringLiteral("-1") : QStringLiteral("0");
}

// The rows of the later flags, written anew for `number`.
void writeRowFlags(TDM1 &dm, const QString &number, const Flags &f)
{
    // Every existing row of the operator is deleted first, so flags switched off leave no row.
    // Then one row is inserted per set later flag; for example, flags 27 and 30 set give two rows
    // with 权限 27 and 30.
    TDM1::execute(dm.ADOall, QStringLiteral("delete from 操作员权限 where 操作员=") + q(number));
    for (int flag = kColumnFlags + 1; flag <= kFlagCount; ++flag)
        if (f[flag - 1])
            TDM1::execute(dm.ADOall, core::fill(QStringLiteral("insert into 操作员权限([操作员],[权限]) values (%1,%2)"),
                                                {q(number), QString::number(flag)}));
}

// The windows hash before the transaction (it takes a while); plain text
// given here is hashed all the same, never written as it is.
QString storedForm(const QString &password)
{
    // A value already hashed is kept as it is, so a password the windows have hashed is not hashed
    // a second time.
    return core::passwords::isHashed(password) ? password : core::passwords::hash(password);
}

bool numberTaken(TDM1 &dm, const QString &number)
{
    TDM1::select(dm.ADOall, QStringLiteral("select * from 操作员 where 操作员 =") + q(number));
    // The number counts as taken when the selected row gives a non-empty 操作员 value.
    return !dm.ADOall.asString(QStringLiteral("操作员")).isEmpty();
}

} // namespace

QString flagCaption(int flag)
{
    // flag is 1-based: flagCaption(1) reads kFlags[0].
    return QString::fromUtf16(kFlags[flag - 1].caption);
}

bool flagHidden(int flag)
{
    return kFlags[flag - 1].hidden;
}

QString duplicateNumberText()
{
    return QStringLiteral("此编号已经存在！");
}

QString operatorGoneText()
{
    return QStringLiteral("此操作员已经不存在，没有修改！");
}

Loaded load(TDM1 &dm, const QString &number)
{
    TDM1::select(dm.ADOall, QStringLiteral("select * from 操作员 where 操作员=") + q(number));
    Loaded r;
    // found comes from the record count. Name and password are read from this dataset before
    // storedFlags replaces it with its own queries, so this order must stay.
    r.found = dm.ADOall.recordCount() > 0;
    r.op.number = number;
    r.op.name = dm.ADOall.asString(QStringLiteral("姓名"));
    r.op.password = dm.ADOall.asString(QStringLiteral("密码"));
    r.op.flags = storedFlags(dm, number);
    return r;
}

Flags storedFlags(TDM1 &dm, const QString &number)
{
    // All flags start off, which is also the result for a number with no row.
    Flags f{};
    TDM1::select(dm.ADOall, QStringLiteral("select * from 操作员 where 操作员=") + q(number));
    if (dm.ADOall.recordCount() == 0)
        return f;
    // The columns of 操作员 are named by the flag number itself, "1" to "26".
    for (int flag = 1; flag <= kColumnFlags; ++flag)
        f[flag - 1] = dm.ADOall.asBool(QString::number(flag));
    TDM1::select(dm.ADOall, QStringLiteral("select 权限 from 操作员权限 where 操作员=") + q(number));
    for (dm.ADOall.first(); !dm.ADOall.eof(); dm.ADOall.next()) {
        const int flag = dm.ADOall.asString(QStringLiteral("权限")).toInt();
        // Row values outside the later flags are skipped: a row holding 5 or 99 sets nothing.
        if (flag > kColumnFlags && flag <= kFlagCount)
            f[flag - 1] = true;
    }
    return f;
}

namespace {

// The captions of the flags set in `flags` and not in `than`, for the log.
QString flagsBeyond(const Flags &flags, const Flags &than)
{
    // Example: flags 2 and 5 set in flags and only 5 set in than gives the caption of flag 2
    // alone; several captions are joined with 、.
    QStringList names;
    for (int flag = 1; flag <= kFlagCount; ++flag)
        if (flags[size_t(flag - 1)] && !than[size_t(flag - 1)])
            names << flagCaption(flag);
    return names.join(u'、');
}

} // namespace

void addSteps(TDM1 &dm, const Operator &given)
{
    Operator op = given;
    op.password = storedForm(given.password);
    // Checked under the write lock, so two counters cannot both pass it.
    if (numberTaken(dm, op.number))
        throw core::Refusal(duplicateNumberText());
    // The insert is built as two strings for executeTwoLine. The first holds the column list, then
    // number, name, password and flags 1 to 9, and ends with a comma; the second holds flags 10 to
    // kColumnFlags and closes the list, giving 3 + 26 values in all.
    QString first = QStringLiteral("insert into 操作员([操作员],[姓名],[密码]");
    for (int flag = 1; flag <= kColumnFlags; ++flag)
        first += QStringLiteral(",[%1]").arg(flag);
    first += QStringLiteral(") values (") + q(op.number) + u',' + q(op.name) + u',' + q(op.password);
    for (int flag = 1; flag <= 9; ++flag)
        first += u',' + q(flagValue(op.flags, flag));
    first += u',';
    QString second;
    for (int flag = 10; flag <= kColumnFlags; ++flag)
        second += (flag > 10 ? QStringLiteral(",") : QString()) + q(flagValue(op.flags, flag));
    second += u')';
    try {
        TDM1::executeTwoLine(dm.ADOall, first, second);
        // On the server a write waits for the next batch: sent here, so that
        // its refusal meets the catch below.
        dm.ADOConnection1.changes();
    } catch (const core::DbError &e) {
        // A unique-constraint error from the insert is turned into the same refusal as the check
        // above; any other database error is rethrown unchanged.
        if (e.text().contains(QStringLiteral("UNIQUE"), Qt::CaseInsensitive))
            throw core::Refusal(duplicateNumberText());
        throw;
    }
    // The later flags go in only after the row exists, inside the same transaction.
    writeRowFlags(dm, op.number, op.flags);
    // Compared against all-off flags, so the log lists every flag the new operator has.
    actionlog::append(dm, QStringLiteral("新增操作员"), op.number,
                      QStringLiteral("姓名 ") + op.name + QStringLiteral("，权限：") + flagsBeyond(op.flags, Flags{}));
}

void changeSteps(TDM1 &dm, const QString &handedNumber, const Operator &given)
{
    Operator op = given;
    op.password = storedForm(given.password);
    // Read before the update so the log can name the flags added and removed.
    const Flags before = storedFlags(dm, handedNumber);
    // As in addSteps the statement is split for executeTwoLine, here after flag 14. The first
    // string sets number, name, password and flags 1 to 14; the second sets flags 15 to
    // kColumnFlags and adds the where clause on the old number.
    QString first = QStringLiteral("update 操作员 set 操作员=") + q(op.number) + QStringLiteral(",姓名=") + q(op.name)
                    + QStringLiteral(",密码=") + q(op.password);
    for (int flag = 1; flag <= 14; ++flag)
        first += QStringLiteral(",%1=").arg(flag) + q(flagValue(op.flags, flag));
    first += u',';
    QString second;
    for (int flag = 15; flag <= kColumnFlags; ++flag)
        second += (flag > 15 ? QStringLiteral(",") : QString()) + QStringLiteral("%1=").arg(flag)
                  + q(flagValue(op.flags, flag));
    second += QStringLiteral(" where 操作员=") + q(handedNumber);
    TDM1::executeTwoLine(dm.ADOall, first, second);
    // Deleted at another counter meanwhile: nothing was changed.
    if (dm.ADOConnection1.changes() == 0)
        throw core::Refusal(operatorGoneText());
    // Rows under the old number are removed here because the number may change; writeRowFlags then
    // clears and rewrites rows under the new one.
    TDM1::execute(dm.ADOall, QStringLiteral("delete from 操作员权限 where 操作员=") + q(handedNumber));
    writeRowFlags(dm, op.number, op.flags);
    QStringList details{QStringLiteral("姓名 ") + op.name};
    if (op.number != handedNumber)
        details << QStringLiteral("编号 %1→%2").arg(handedNumber, op.number);
    if (const QString added = flagsBeyond(op.flags, before); !added.isEmpty())
        details << QStringLiteral("增加权限：") + added;
    if (const QString removed = flagsBeyond(before, op.flags); !removed.isEmpty())
        details << QStringLiteral("取消权限：") + removed;
    // Logged under the old number; a renumbering shows in the details as old→new.
    actionlog::append(dm, QStringLiteral("修改操作员"), handedNumber, details.join(u'，'));
}

bool deleteSteps(TDM1 &dm, const QString &number)
{
    TDM1::execute(dm.ADOall, QStringLiteral("delete 操作员 from 操作员 where 操作员=") + q(number));
    // Read right after the first delete, before the second one changes the count.
    const bool deleted = dm.ADOConnection1.changes() > 0;
    // Permission rows are deleted even when no operator row matched.
    TDM1::execute(dm.ADOall, QStringLiteral("delete from 操作员权限 where 操作员=") + q(number));
    if (deleted)
        actionlog::append(dm, QStringLiteral("删除操作员"), number);
    // false when no operator row matched, which the list window uses to skip its success message.
    return deleted;
}

void passwordSteps(TDM1 &dm, const QString &number, const QString &password)
{
    // Only the password column is set, always in stored (hashed) form.
    TDM1::execute(dm.ADOall, QStringLiteral("update 操作员 set 密码=") + q(storedForm(password)) + QStringLiteral(" where 操作员=")
                                 + q(number) + u' ');
    // The operator may have been deleted meanwhile: no row changed is no success.
    if (dm.ADOConnection1.changes() == 0)
        throw core::Refusal(QStringLiteral("此操作员已经不存在，密码没有修改！"));
    actionlog::append(dm, QStringLiteral("修改密码"), number);
}

void loginSteps(TDM1 &dm, const QString &number, const QString &stored, const QString &upgraded)
{
    if (!upgraded.isEmpty()) {
        // Only over the value the login checked: a change made meanwhile stays.
        TDM1::execute(dm.ADOall, QStringLiteral("update 操作员 set 密码=") + q(storedForm(upgraded)) + QStringLiteral(" where 操作员=")
                                     + q(number) + QStringLiteral(" and 密码=") + q(stored));
    }
    // The login is logged whether or not an upgrade was given or the conditional update matched a
    // row.
    actionlog::append(dm, actionlog::action::kLogin);
}

int loginWaitSeconds(int failures)
{
    // With kFreeTries at 5: 4 failures wait 0 s, 5 wait 1 s, 7 wait 4 s, 10 wait 32 s, and 11 or
    // more wait kLongestWait.
    if (failures < kFreeTries)
        return 0;
    const int doublings = failures - kFreeTries;
    // Capping at 6 doublings keeps the shift small for any failure count, since 1 << 6 is already
    // above kLongestWait.
    return doublings >= 6 ? kLongestWait : std::min(kLongestWait, 1 << doublings);
}

} // namespace operators
