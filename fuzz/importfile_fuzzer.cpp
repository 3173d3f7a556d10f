// The import file qv_imp.json as herd-management software leaves it: the checks in front of the parser, the
// validating read, the element stream and the animal reader. A file that loads must hold as many animals as the
// same text read whole into one document.
#include "exchange/herdeplusdatasource.h"
#include "model/jsontools.h"

#include <QtGlobal>

#include <cstdlib>
#include <stdexcept>

namespace {

void check(bool condition)
{
    if (!condition)
        abort();
}

void discardMessage(QtMsgType, const QMessageLogContext&, const QString&)
{
}

std::size_t animalsIn(HerdePlusDataSource& source)
{
    std::size_t count = 0;
    bool ok = false;
    for (source.getFirstAnimal(&ok); ok; source.getNextAnimal(&ok))
        ++count;
    return count;
}

} // namespace

// At namespace scope and outside the C-linkage entry point: the resource's initialiser is declared where it is
// used, and must get the global C++ name it is defined with.
static void initialise()
{
    Q_INIT_RESOURCE(schemas);
    qInstallMessageHandler(&discardMessage);
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    HerdePlusDataSource source(QString(), nullptr);
    bool loaded = false;
    try {
        loaded = source.loadAnimalsFromText(text, size);
    } catch (const std::runtime_error&) {
        // A value that passes the schema but not the getter that reads it: the run ends with exit code 1.
        return 0;
    }
    if (!loaded)
        return 0;
    rapidjson::Document whole;
    check(!JsonTools::parse(text, size, whole, "fuzz input", JsonTools::Checks::Unambiguous).IsError());
    check(whole.IsObject() && whole.HasMember("animals") && whole["animals"].IsArray());
    check(whole["animals"].Size() == animalsIn(source));
    return 0;
}
