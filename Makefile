# Entry points for users and CI. See README.md.
BUILD       ?= build
TEST_BUILD  ?= build-test
CLANG_BUILD ?= build-clang
JOBS        ?= $(shell nproc)
CMAKE_GEN   := -G Ninja

# The flags of make build and of the package: Debian's (dpkg-buildflags) with
# every hardening feature, the caller's own CFLAGS, CXXFLAGS, CPPFLAGS and
# LDFLAGS after them. Given to CMake on every configure, so that a build
# folder made before with other flags gets these.
DEB_FLAGS = eval "$$(DEB_BUILD_MAINT_OPTIONS=hardening=+all \
	DEB_CFLAGS_APPEND="$${CFLAGS-}" DEB_CXXFLAGS_APPEND="$${CXXFLAGS-}" \
	DEB_CPPFLAGS_APPEND="$${CPPFLAGS-}" DEB_LDFLAGS_APPEND="$${LDFLAGS-}" \
	dpkg-buildflags --export=sh)"
CMAKE_DEB_FLAGS = -DCMAKE_C_FLAGS="$$CPPFLAGS $$CFLAGS" -DCMAKE_CXX_FLAGS="$$CPPFLAGS $$CXXFLAGS" \
	-DCMAKE_EXE_LINKER_FLAGS="$$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$$LDFLAGS" \
	-DCMAKE_MODULE_LINKER_FLAGS="$$LDFLAGS"
RELEASE_TYPE := RelWithDebInfo

.PHONY: all deps build run test test-sanitize test-clang deb deb-check install clean

all: build

deps:
	@./tools/install-deps

build: deps
	$(DEB_FLAGS) && cmake -S . -B $(BUILD) $(CMAKE_GEN) $(CMAKE_DEB_FLAGS) \
		-DCMAKE_BUILD_TYPE=$(RELEASE_TYPE) -DMOVLARK_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/app/movlark

# CI runs this (.ci/run): the suite under the sanitizers, the suite again in
# an optimized build as make build makes it but with clang, then the package.
test: test-sanitize test-clang deb-check

# The suite under AddressSanitizer and UndefinedBehaviorSanitizer (GCC).
test-sanitize: deps
	cmake -S . -B $(TEST_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DMOVLARK_SANITIZE=ON -DMOVLARK_WERROR=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

# The suite in make build's build type and flags, compiled by clang.
test-clang: deps
	$(DEB_FLAGS) && CC=clang CXX=clang++ cmake -S . -B $(CLANG_BUILD) $(CMAKE_GEN) $(CMAKE_DEB_FLAGS) \
		-DCMAKE_BUILD_TYPE=$(RELEASE_TYPE) -DMOVLARK_WERROR=ON -DMOVLARK_BENCH=OFF
	cmake --build $(CLANG_BUILD) -j $(JOBS)
	cd $(CLANG_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

# movlark_<version>_<arch>.deb in $(BUILD), from make build's binaries.
deb: build
	cd $(BUILD) && cpack -G DEB

# The package unpacked into a scratch root: its tools convert a clip, its
# binaries are hardened, lintian finds no error.
deb-check: deb
	./tools/check-package $$(ls -t $(BUILD)/movlark_*.deb | head -n 1)

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(CLANG_BUILD)
