/*
 * Gathers the tool's commands into one list, built on the first call and returned by reference
 * from then on.
 */
#include "host/commands.h"

namespace zxgif {

const std::vector<const Command*>& allCommands()
{
    static const std::vector<const Command*> commands{&infoCommand(), &commentCommand(),
                                                      &extractCommand(), &addCommand(),
                                                      &deleteCommand()};
    return commands;
}

} // namespace zxgif
