/*
 * Turns the exception being handled into one line of text for display, and builds the JSON the
 * page's calls answer with. A call catches whatever was raised, passes its file to CaughtText and
 * puts the text in its result, which Dumped serialises.
 */
#include "Caught.h"

#include "Core.h"

#include <exception>
#include <filesystem>
#include <new>

#include "operations/Messages.h"
#include "operations/OpenPackage.h"
#include "package/Failure.h"

std::string CaughtText(const std::string& file)
{
    // Rethrown to sort it by type, so outside a handler this ends in std::terminate. bad_alloc
    // must be caught before std::exception, its base.
    try {
        throw;
    } catch (const Failure& f) {
        return ShownMessage(FailureMessage(file, f));
    } catch (const RequestError& e) {
        return ShownMessage(e.what());
    } catch (const std::bad_alloc&) {
        return ShownMessage(FailureMessage(file, Failure(kOutOfMemory)));
    } catch (const std::exception& e) {
        return ShownMessage(FailureMessage(file, Failure(e.what())));
    } catch (...) {
        return ShownMessage(FailureMessage(file, Failure("Unknown failure")));
    }
}

std::string version()
{
    return UMX_VERSION;
}

std::string Dumped(const Json& value)
{
    // By default dump throws on invalid UTF-8, and callers run this after their catch blocks.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string ErrorJson(const std::string& text)
{
    return Dumped(Json{{"error", text}});
}

Json FileJson(const std::string& path)
{
    return {{"file", path}, {"name", std::filesystem::path(path).filename().string()}};
}

void CheckOption(bool ok, const std::string& control, const std::string& rule, const std::string& value, bool quoted)
{
    if (!ok)
        throw RequestError(control + ": " + RuleBroken(rule, value, quoted));
}
