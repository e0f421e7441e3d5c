/*
 * Lists the importable member fields with their titles and aliases and turns a file's title row
 * into a Mapping, one Field per column. Matching puts both sides through titleKey, using a table
 * built once from fieldDefs. Saved mappings in 导入映射 are rows of name, column title and field
 * title, written with fieldKey and read back with fieldNamed, and they override matches title by
 * title. Both the matched and the saved paths end by giving each field to its first column only.
 */
#include "import/fields.h"

#include "core/database.h"
#include "core/sqlquote.h"
#include "core/tdm1.h"
#include "import/values.h"

#include <QHash>

using core::q;
using core::TDM1;

namespace imp {

namespace {

struct FieldDef {
    Field field;
    // Shown to the operator and stored in saved mappings; also matched like an alias.
    const char16_t *title;
    // Other titles seen in member lists: other programs' exports, and what
    // a shop types over its own sheet.
    std::vector<const char16_t *> aliases;
};

const std::vector<FieldDef> &fieldDefs()
{
    // This order is the order importableFields returns.
    static const std::vector<FieldDef> defs = {
        {Field::CardNumber, u"会员卡号", {u"卡号", u"会员号", u"会员编号", u"卡号码", u"会员卡", u"card", u"cardno", u"cardnumber"}},
        {Field::Name, u"会员姓名", {u"姓名", u"名字", u"客户姓名", u"会员名称", u"会员名", u"name"}},
        {Field::Sex, u"性别", {u"sex", u"gender"}},
        {Field::Mobile, u"手机", {u"手机号", u"手机号码", u"移动电话", u"电话", u"电话号码", u"联系电话", u"联系方式", u"mobile", u"phone"}},
        {Field::Phone, u"固定电话", {u"座机", u"家庭电话", u"办公电话", u"固话", u"tel"}},
        {Field::Birthday, u"会员生日", {u"生日", u"出生日期", u"出生年月日", u"birthday"}},
        {Field::Address, u"地址", {u"住址", u"联系地址", u"家庭住址", u"通讯地址", u"address"}},
        {Field::Postcode, u"邮编", {u"邮政编码"}},
        {Field::Category, u"卡类别", {u"会员等级", u"类别", u"卡类型", u"会员类别", u"会员级别", u"等级"}},
        {Field::Points, u"积分", {u"当前积分", u"可用积分", u"剩余积分", u"积分余额", u"会员积分", u"points"}},
        {Field::StartDate, u"起用日期", {u"开卡日期", u"办卡日期", u"注册日期", u"入会日期", u"登记日期"}},
        {Field::ReferrerCard, u"引荐人卡号", {u"推荐人卡号", u"介绍人卡号", u"引荐卡号"}},
        {Field::Remark, u"备注", {u"说明", u"备忘", u"remark", u"note"}},
        {Field::IdNumber, u"身份证号", {u"身份证", u"身份证号码", u"证件号码", u"证件号"}},
        {Field::StoredValue, u"储值余额", {u"余额", u"储值", u"账户余额", u"储值金额", u"卡内余额"}},
    };
    return defs;
}

const QHash<QString, Field> &aliasTable()
{
    // Built on first use from every title and alias through titleKey; QHash::insert replaces, so a
    // key listed twice keeps the field of the later entry.
    static const QHash<QString, Field> table = [] {
        QHash<QString, Field> t;
        for (const FieldDef &d : fieldDefs()) {
            t.insert(titleKey(QString::fromUtf16(d.title)), d.field);
            for (const char16_t *a : d.aliases)
                t.insert(titleKey(QString::fromUtf16(a)), d.field);
        }
        return t;
    }();
    return table;
}

QString fieldKey(Field f)
{
    // What 导入映射 stores for a field, which fieldNamed maps back; None has no title, so it is stored
    // as an empty string and read back as None.
    return fieldTitle(f);
}

} // namespace

const QList<Field> &importableFields()
{
    static const QList<Field> fields = [] {
        QList<Field> out;
        for (const FieldDef &d : fieldDefs())
            out << d.field;
        return out;
    }();
    return fields;
}

QString fieldTitle(Field field)
{
    for (const FieldDef &d : fieldDefs())
        if (d.field == field)
            return QString::fromUtf16(d.title);
    return {};
}

Field fieldNamed(const QString &title)
{
    // Exact comparison without titleKey: it reads back what fieldKey wrote, not a file's column
    // titles.
    for (const FieldDef &d : fieldDefs())
        if (title == QString::fromUtf16(d.title))
            return d.field;
    return Field::None;
}

QString titleKey(const QString &title)
{
    QString key;
    key.reserve(title.size());
    for (QChar c : halfWidth(title))
        if (!c.isSpace())
            key += c;
    // Example: "* Name *:" loses its blanks to "*Name*:", the trailing colon and asterisk are
    // chopped, the leading asterisk removed, and folding gives "name", the Name alias.
    while (!key.isEmpty() && (key.endsWith(u':') || key.endsWith(u'*')))
        key.chop(1);
    while (key.startsWith(u'*'))
        key.remove(0, 1);
    return key.toCaseFolded();
}

Field fieldForTitle(const QString &title)
{
    return aliasTable().value(titleKey(title), Field::None);
}

QStringList titleTexts(const Row &titles)
{
    QStringList out;
    for (const Cell &c : titles.cells)
        out << cellShown(c);
    return out;
}

Mapping mappingForTitles(const Row &titles)
{
    Mapping m;
    QList<Field> taken;
    for (const QString &t : titleTexts(titles)) {
        Field f = fieldForTitle(t);
        // "卡号" then "会员卡号" both mean CardNumber: the first column keeps it and the second becomes
        // None. None is also added to taken but never tested.
        if (f != Field::None && taken.contains(f))
            f = Field::None;
        taken << f;
        m.push_back(f);
    }
    return m;
}

QStringList savedMappingNames(TDM1 &dm)
{
    TDM1::select(dm.ADOall, QStringLiteral("select distinct 名称 from 导入映射 order by 名称"));
    QStringList names;
    for (dm.ADOall.first(); !dm.ADOall.eof(); dm.ADOall.next())
        names << dm.ADOall.asString(QStringLiteral("名称"));
    return names;
}

Mapping savedMapping(TDM1 &dm, const QString &name, const Row &titles)
{
    TDM1::select(dm.ADOall, QStringLiteral("select 标题, 字段 from 导入映射 where 名称=") + q(name));
    QHash<QString, Field> saved;
    for (dm.ADOall.first(); !dm.ADOall.eof(); dm.ADOall.next())
        saved.insert(titleKey(dm.ADOall.asString(QStringLiteral("标题"))),
                     fieldNamed(dm.ADOall.asString(QStringLiteral("字段"))));
    Mapping m = mappingForTitles(titles);
    const QStringList texts = titleTexts(titles);
    // m holds one entry per title, as mappingForTitles pushes one for each, so texts[c] is always
    // in range.
    for (std::size_t c = 0; c < m.size(); ++c) {
        const auto it = saved.constFind(titleKey(texts[int(c)]));
        // A saved None overrides a match, leaving that column out on purpose.
        if (it != saved.constEnd())
            m[c] = *it;
    }
    // The same rule as for matched titles: one column per field.
    QList<Field> taken;
    // Saved fields can collide with matched ones: if a saved row gives column A's "Member No"
    // CardNumber and column C's "卡号" matched CardNumber, column A keeps it.
    for (Field &f : m) {
        if (f != Field::None && taken.contains(f))
            f = Field::None;
        taken << f;
    }
    return m;
}

void saveMappingSteps(TDM1 &dm, const QString &name, const Row &titles, const Mapping &mapping)
{
    const QString n = name.trimmed();
    if (n.isEmpty())
        throw core::Refusal(QStringLiteral("请输入映射名称！"));
    // Deleting first makes saving under an existing name a replacement, not a merge.
    deleteMappingSteps(dm, n);
    const QStringList texts = titleTexts(titles);
    for (int c = 0; c < texts.size(); ++c) {
        // Blank titles are not saved, since no column title could look them up again.
        if (texts[c].trimmed().isEmpty())
            continue;
        // Columns beyond the end of the mapping are saved as None.
        const Field f = std::size_t(c) < mapping.size() ? mapping[std::size_t(c)] : Field::None;
        TDM1::execute(dm.ADOall, QStringLiteral("insert into 导入映射([名称],[标题],[字段]) values (%1,%2,%3)")
                                     .arg(q(n), q(texts[c].trimmed()), q(fieldKey(f))));
    }
}

void deleteMappingSteps(TDM1 &dm, const QString &name)
{
    // Trimmed as saveMappingSteps trims the name, so both touch the same rows.
    TDM1::execute(dm.ADOall, QStringLiteral("delete from 导入映射 where 名称=") + q(name.trimmed()));
}

} // namespace imp
