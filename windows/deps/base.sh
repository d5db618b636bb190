# The libraries of the GUI-free programs and their tests. Only the parts the
# programs use are built: no tools, tests, documentation or codecs unused.
needs=()
packages=(
  zlib=1:1.2.13.dfsg-1
  libjpeg-turbo=1:2.1.5-2
  libpng1.6=1.6.39-2+deb12u5
  tiff=4.5.0-6+deb12u4
  libzip=1.7.3-1
  pugixml=1.13-0.2
  nlohmann-json3=3.11.2-2
  onetbb=2021.8.0-2+deb12u1
  googletest=1.12.1-0.2
  opencv=4.6.0+dfsg-12
)

# The static library only, named libz.a so that -lz finds it.
build_zlib() {
  cross_configure .
  cmake --build "$work/build" --parallel "$jobs" --target zlibstatic
  mkdir -p "$prefix/lib/pkgconfig" "$prefix/include"
  cp "$work/build/libzlibstatic.a" "$prefix/lib/libz.a"
  cp zlib.h "$work/build/zconf.h" "$prefix/include/"
  cp "$work/build/zlib.pc" "$prefix/lib/pkgconfig/"
}

# An absolute library folder, or the libraries land outside the prefix.
build_libjpeg_turbo() {
  cross_cmake . -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON \
    -DCMAKE_INSTALL_LIBDIR="$prefix/lib" -DCMAKE_INSTALL_INCLUDEDIR="$prefix/include" \
    -DCMAKE_INSTALL_BINDIR="$prefix/bin" -DREQUIRE_SIMD=ON
  rm -rf "$prefix"/bin/*.exe "$prefix/share/doc" "$prefix/share/man"
}

build_libpng1_6() {
  cross_cmake . -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DZLIB_USE_STATIC_LIBS=ON -DSKIP_INSTALL_PROGRAMS=ON
  rm -rf "$prefix/share/man" "$prefix"/bin/libpng*-config
}

# JPEG and Deflate, as the TIFF writer and reader need; nothing else.
build_tiff() {
  cross_cmake . -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF \
    -Dtiff-docs=OFF -Dcxx=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF \
    -Dwebp=OFF -Dlibdeflate=OFF -Djpeg12=OFF -Djpeg=ON -Dzlib=ON \
    -DZLIB_USE_STATIC_LIBS=ON
  grep -q '^#define JPEG_SUPPORT 1' "$prefix/include/tiffconf.h" ||
    grep -q '^#define JPEG_SUPPORT 1' "$work/build/libtiff/tif_config.h" || {
      echo "libtiff was configured without JPEG support" >&2; return 1; }
  rm -rf "$prefix/share/doc"
}

# Windows' own crypto for the random names of temporary files.
build_libzip() {
  cross_cmake . -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_OPENSSL=OFF \
    -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF \
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF \
    -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -DZLIB_USE_STATIC_LIBS=ON
}

build_pugixml() {
  cross_cmake . -DPUGIXML_BUILD_TESTS=OFF
}

build_nlohmann_json3() {
  cross_cmake . -DJSON_BuildTests=OFF -DJSON_Install=ON
}

# The static library's package links Threads::Threads, which its
# configuration file then has to find.
build_onetbb() {
  cross_cmake . -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF -DTBB_STRICT=OFF \
    -DTBBMALLOC_BUILD=OFF -DTBBMALLOC_PROXY_BUILD=OFF
  local config=$prefix/lib/cmake/TBB/TBBConfig.cmake
  { echo 'include(CMakeFindDependencyMacro)'; echo 'find_dependency(Threads)'
    cat "$config"; } >"$config.new"
  mv "$config.new" "$config"
}

build_googletest() {
  cross_cmake . -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

# The modules the programs use, with TBB for parallel loops as on Debian's
# amd64 build, and its instruction sets (SSE2, no SSE3 in the baseline, the
# default dispatch), so that results match the Linux build's.
build_opencv() {
  cross_cmake . -DBUILD_LIST=core,imgproc,features2d,flann,imgcodecs,video \
    -DCPU_BASELINE=SSE2 -DCPU_BASELINE_DISABLE=SSE3 -DOPENCV_DLLVERSION= \
    -DWITH_TBB=ON -DBUILD_TBB=OFF -DTBB_DIR="$prefix/lib/cmake/TBB" \
    -DBUILD_ZLIB=OFF -DBUILD_JPEG=OFF -DBUILD_PNG=OFF -DBUILD_TIFF=OFF \
    -DBUILD_WEBP=OFF -DBUILD_OPENJPEG=OFF -DBUILD_JASPER=OFF -DBUILD_OPENEXR=OFF \
    -DWITH_WEBP=OFF -DWITH_OPENJPEG=OFF -DWITH_JASPER=OFF -DWITH_OPENEXR=OFF \
    -DWITH_IMGCODEC_HDR=OFF -DWITH_IMGCODEC_SUNRASTER=OFF -DWITH_IMGCODEC_PXM=OFF \
    -DWITH_IMGCODEC_PFM=OFF -DWITH_GDAL=OFF -DWITH_GDCM=OFF \
    -DWITH_IPP=OFF -DWITH_ITT=OFF -DWITH_OPENCL=OFF -DWITH_EIGEN=OFF \
    -DWITH_LAPACK=OFF -DWITH_PROTOBUF=OFF -DWITH_FFMPEG=OFF -DWITH_DSHOW=OFF \
    -DWITH_MSMF=OFF -DWITH_OBSENSOR=OFF -DWITH_ADE=OFF -DWITH_QUIRC=OFF \
    -DWITH_VTK=OFF -DWITH_OPENMP=OFF -DWITH_CAROTENE=OFF -DWITH_DIRECTX=OFF \
    -DWITH_OPENCL_D3D11_NV=OFF -DWITH_VA=OFF -DWITH_1394=OFF -DWITH_GSTREAMER=OFF \
    -DWITH_WIN32UI=OFF -DBUILD_opencv_apps=OFF -DBUILD_TESTS=OFF \
    -DBUILD_PERF_TESTS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF \
    -DBUILD_JAVA=OFF -DBUILD_opencv_python3=OFF -DBUILD_opencv_python2=OFF \
    -DOPENCV_GENERATE_PKGCONFIG=OFF -DBUILD_INFO_SKIP_TIMESTAMP=ON \
    -DENABLE_PRECOMPILED_HEADERS=OFF -DINSTALL_CREATE_DISTRIB=OFF \
    -DOPENCV_BIN_INSTALL_PATH=bin -DOPENCV_LIB_INSTALL_PATH=lib \
    -DOPENCV_3P_LIB_INSTALL_PATH=lib -DOPENCV_CONFIG_INSTALL_PATH=lib/cmake/opencv4 \
    -DOPENCV_INCLUDE_INSTALL_PATH=include/opencv4 -DOPENCV_OTHER_INSTALL_PATH=share/opencv4 \
    -DOPENCV_LICENSES_INSTALL_PATH=share/licenses/opencv4 -DZLIB_USE_STATIC_LIBS=ON
}
