# Environment for running the sanitizer build (-DVELMORA_SANITIZE=ON) and the fuzz targets.
# Source it: `. scripts/sanitize-env.sh`, then run any test, the program or a fuzz target.
#
# Why each setting is there:
# - fast_unwind_on_malloc=0: allocation stacks are unwound through libraries built without frame
#   pointers (SDL, Mesa). Without it a stack stops inside SDL, and a leak suppressed by SDL's name
#   could then be a surface the game itself forgot to free; with it the suppressions below can name
#   the library entry point precisely and the game's own frames always show.
# - GALLIUM_DRIVER=softpipe: the full unwinder deadlocks inside libgcc when llvmpipe's JIT registers
#   its unwind tables during an allocation (seen here: _Unwind_Find_FDE waiting on its own lock).
#   softpipe renders the same fixed-function pictures without a JIT.
# - LD_PRELOAD of the Mesa driver: SDL_Quit closes the display and Mesa unloads its driver, so the
#   driver's caches, still referenced from its static data a moment before, turn into "leaks" whose
#   stacks name no library. Keeping the driver loaded keeps them reachable, as they are.
# - verify_asan_link_order=0: the tests preload small libraries (virtual pads, fault injection) and
#   the driver above into sanitized programs; none of them replaces the allocator.
# - allocator_may_return_null=1: an allocation that cannot be satisfied returns null as glibc's does,
#   so that the game's out-of-memory handling is what gets tested.
# The suppressions file lists the remaining third-party leaks by library and says why.

_velmora_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
_velmora_driver=""
for _velmora_candidate in /usr/lib/x86_64-linux-gnu/dri/swrast_dri.so /usr/lib/*/dri/swrast_dri.so \
    /usr/lib64/dri/swrast_dri.so /usr/lib/dri/swrast_dri.so; do
    if [ -f "$_velmora_candidate" ]; then
        _velmora_driver=$_velmora_candidate
        break
    fi
done
export GALLIUM_DRIVER=softpipe
export ASAN_OPTIONS=fast_unwind_on_malloc=0:allocator_may_return_null=1:verify_asan_link_order=0:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export LSAN_OPTIONS=suppressions=$_velmora_root/scripts/sanitize-suppressions.txt:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if [ -n "$_velmora_driver" ]; then
    export LD_PRELOAD="$_velmora_driver${LD_PRELOAD:+ $LD_PRELOAD}"
fi
unset _velmora_root _velmora_driver _velmora_candidate
