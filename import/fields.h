#pragma once
// The member fields an import fills, and which column of the file holds
// which: matched from the titles, changed by the operator, saved by name.

#include "import/row.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

namespace core { class TDM1; }

namespace imp {

enum class Field {
    None, // the column is not imported
    CardNumber,
    Name,
    Sex,
    Mobile,
    Phone,
    Birthday, // 会员生日 and 生日 (month-day) both come from it
    Address,
    Postcode,
    Category,
    Points,
    StartDate,
    ReferrerCard, // 引荐人姓名 is taken from the referrer's row
    Remark,
    IdNumber,
    StoredValue, // opening balance, in yuan in the file
};

// Every field an import can fill, in the order the mapping lists them.
const QList<Field> &importableFields();
// The column of 会员卡信息 (储值余额 for the stored value): how the
// operator sees the field. Empty for None.
QString fieldTitle(Field field);
// The field of such a title; None for any other text.
Field fieldNamed(const QString &title);

// A title as compared with the aliases: blanks anywhere and a trailing
// colon or asterisk left out, full-width letters and digits made
// half-width, letters folded to one case.
QString titleKey(const QString &title);

// The field a column title stands for (its aliases include the titles of
// the program's own member list export); None when none matches.
Field fieldForTitle(const QString &title);

// Which field each column holds, column A first.
using Mapping = std::vector<Field>;

// The mapping the titles suggest. A field two columns claim goes to the
// first of them; the other is left out.
Mapping mappingForTitles(const Row &titles);
// The titles as text, column A first.
QStringList titleTexts(const Row &titles);

// Mappings saved under a name in 导入映射, one row per title, shared by
// every counter of the database. A saved mapping is kept by title, not by
// column: a file whose columns come in another order maps the same.
QStringList savedMappingNames(core::TDM1 &dm);
// `name`'s mapping applied to `titles`: a title it knows gets its field
// (None included), any other is matched as mappingForTitles does.
Mapping savedMapping(core::TDM1 &dm, const QString &name, const Row &titles);
// Inside the caller's transaction: replaces any mapping of that name.
// Refused (core::Refusal) for an empty name.
void saveMappingSteps(core::TDM1 &dm, const QString &name, const Row &titles, const Mapping &mapping);
void deleteMappingSteps(core::TDM1 &dm, const QString &name);

} // namespace imp
