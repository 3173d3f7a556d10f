/*
 * Holds the names of the program's JSON schemas as constants. The class cannot be instantiated,
 * and because the members are inline statics, each name exists once across all translation units.
 */
#pragma once

#include <string>

// Names of the JSON schemas; an embedded one is found under ":/resources/" + name + ".json".
class SchemaNames
{
public:
    SchemaNames() = delete;

    inline static const std::string qvSchemaImp = "qv_schema_imp";
    inline static const std::string qvSchemaReq = "qv_schema_req";
    inline static const std::string qvSchemaExp = "qv_schema_exp";
    inline static const std::string qvSchemaCsvGeburt = "qv_schema_csv_geburt";
    inline static const std::string qvSchemaImpAnimal = "qv_schema_imp_animal";
    inline static const std::string qvSchemaImpAnimalFull = "qv_schema_imp_animal_full";
    inline static const std::string qvSchemaImpDocument = "qv_schema_imp_document";
    inline static const std::string qvSchemaImpRating = "qv_schema_imp_rating";
};
