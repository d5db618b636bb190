# What every recipe builds with; part of every layer's hash. A recipe runs
# in its unpacked source folder with prefix (where the layer goes), search
# (the prefixes it may find things in, this one last), work (a scratch
# folder), jobs and host (the target triplet) set.

# Configures a CMake project of the source folder for the prefix, static,
# with the layers beneath and this one to find things in.
cross_configure() {
  local source=$1; shift
  cmake -S "$source" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$search" \
    -DCMAKE_FIND_ROOT_PATH="$search" -DBUILD_SHARED_LIBS=OFF "$@"
}
# ... then builds and installs it.
cross_cmake() {
  cross_configure "$@"
  cmake --build "$work/build" --parallel "$jobs"
  cmake --install "$work/build"
}
