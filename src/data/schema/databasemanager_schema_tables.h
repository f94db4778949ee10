#pragma once

#include <span>
#include <string_view>

// Statements and migration column lists of the core schema. Each group file
// (databasemanager_schema_<group>.cpp) holds the definitions of its tables; the schema
// sequence in databasemanager_schema.cpp runs them by name in its own order. Every name
// and definition here is a constant of the program, so it may be pasted into SQL text.
namespace CoreSchema {

// One schema object: a table or an index, with the statement that creates it when it
// is missing ("CREATE TABLE IF NOT EXISTS ...", "CREATE [UNIQUE] INDEX IF NOT EXISTS ...").
struct Object
{
    std::string_view name;
    const char* sql;
};

// A column that a later version added to a table, with its ALTER TABLE definition.
struct Column
{
    const char* name;
    const char* definition;
};

// The columns added to one table in the table's own schema step, in that order.
struct ColumnSet
{
    std::string_view table;
    std::span<const Column> columns;
};

// A column aimed at some table, for the lists that span several tables.
struct TableColumn
{
    const char* table;
    const char* name;
    const char* definition;
};

// Groups, one per definition file.
std::span<const Object> partyObjects();
std::span<const ColumnSet> partyColumns();
std::span<const Object> catalogueObjects();
std::span<const ColumnSet> catalogueColumns();
std::span<const Object> documentObjects();
std::span<const ColumnSet> documentColumns();
std::span<const Object> moneyObjects();
std::span<const ColumnSet> moneyColumns();

} // namespace CoreSchema
