#pragma once

#include <QString>

namespace core {

enum class SqlDialect { Sqlite, Postgres };

// Turns a statement written in the Access (Jet) dialect into one the target
// engine accepts. Works on tokens: the inside of a string literal is never
// altered.
//
// Both targets:
//  - [name]               -> "name"
//  - "text" (Jet string)  -> 'text'
//  - #yyyy-m-d#, #m/d/yyyy# -> 'yyyy-MM-dd' (a time part -> ' HH:mm:ss')
//  - true / false         -> -1 / 0 (Jet's stored values)
//  - bare digit column names in an UPDATE's set list (set 1='-1',2='0') -> "1", "2"
//  - delete X from X ... / delete * from X ... -> delete from X ...
//  - unary plus before a quoted text (=+'abc') -> ='abc'
//  - & (Jet's text concatenation) -> ||
// PostgreSQL also:
//  - like / not like -> ilike / not ilike (Jet compares without case); a
//    single literal pattern holding a backslash and no escape clause gets
//    escape '' (backslash is PostgreSQL's default LIKE escape, not Jet's)
//  - a quoted number beside + - * / (积分+'12.5', -'5') ->
//    CAST('12.5' AS double precision), since PostgreSQL would read an untyped
//    literal beside an integer as an integer; compared or assigned ones stay
//  - Chinese bare names stay unquoted: PostgreSQL takes every non-ASCII
//    character as an identifier character and folds only ASCII letters
// Anything else, spacing and line breaks included, is copied as it stands;
// a statement that needs no change comes back as the same shared string.
QString translateAccessSql(const QString &sql, SqlDialect dialect = SqlDialect::Sqlite);

} // namespace core
