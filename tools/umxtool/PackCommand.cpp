// pack: a module into a music package of the games' editor's layout, written
// as extract writes: whole under its name, or not at all (Packing.h).
#include <iostream>
#include <string>

#include "Commands.h"
#include "Interrupts.h"
#include "operations/Packing.h"
#include "PathText.h"
#include "Report.h"
#include "package/Failure.h"

int RunPack(const PackOptions& options)
{
    const PackRequest request{options.version, options.name, options.type, options.guid, options.module};
    const std::string name = PackName(request);
    const std::string out = options.out.empty() ? "./" + name + ".umx" : options.out;
    CatchInterrupts();
    try {
        WritePackage(request, name, out, options.force ? Replace::RegularFile : Replace::Nothing, Interrupted);
        std::cout << ShownPath(out) << std::endl;
        return 0;
    } catch (const Failure& f) {
        if (Interrupted())
            return kInterruptedStatus;
        ReportFailure(options.module, f);
        return kFileFailedStatus;
    }
}
