# Entry points for a fresh Debian/Ubuntu machine:
#   make demo   installs the dependencies, builds, runs vqmicro on the bundled sample map
#   make test   installs the dependencies, builds with ASan + UBSan, runs every test
#   make bench  builds Release and times the analysis on a generated 2000 x 2000 map
#               (BENCH_ARGS: e.g. --size 10000 for the 100 M-node map, --scaling 1000 2000 4000,
#               --dem jacksboro or --dem luxembourg for a real DEM instead)
#   make fuzz   builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS
#   make tsan   builds the library, the tool and the threaded suites with ThreadSanitizer, runs them
#   make install  builds a release with the Python package and installs it under PREFIX (/usr/local)
#   make qgis-plugin  builds the QGIS plugin's zip (QGIS: Install from ZIP) in build/qgis-plugin
#   make quality  runs the planted-structure benchmark and prints its table (QUALITY_ARGS: e.g. --seeds 2)

JOBS        ?= $(shell nproc 2>/dev/null || echo 2)
TEST_BUILD  ?= build/asan
DEMO_BUILD  ?= build/release
FUZZ_BUILD  ?= build/fuzz
TSAN_BUILD  ?= build/tsan
FUZZ_SECONDS ?= 60
# Leaks inside dependencies, each with a reproducer in tests/leaks.
LSAN_SUPPRESSIONS := $(CURDIR)/tests/leaks/lsan.supp
INSTALL_BUILD ?= build/install
PREFIX      ?= /usr/local
PLUGIN_BUILD ?= build/qgis-plugin

QUALITY_ARGS ?=
BENCH_ARGS  ?=

.PHONY: all deps test tsan demo build bench fuzz install qgis-plugin quality clean

all: build

deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B $(DEMO_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(DEMO_BUILD) -j $(JOBS)

test: deps
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVQ_SANITIZE=ON \
	      -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DVQ_BUILD_PYTHON=ON -DVQ_BUILD_BENCH=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	    LSAN_OPTIONS=suppressions=$(LSAN_SUPPRESSIONS):print_suppressions=0 \
	    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 QT_QPA_PLATFORM=offscreen \
	    ctest --output-on-failure --no-tests=error -j $(JOBS)
	@if ./scripts/have-tsan.sh; then $(MAKE) --no-print-directory tsan; \
	 else echo "make test: the compiler has no ThreadSanitizer; the TSan run is skipped"; fi

# A second, small build: only what runs on the thread pool (tests/tsan).
tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVQ_TSAN=ON \
	      -DCMAKE_CXX_FLAGS_DEBUG="-g -O1"
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# libFuzzer needs clang; the suite replays the corpora without it.
fuzz: deps
	@command -v clang++ >/dev/null || { echo "make fuzz: clang++ not found (scripts/install-deps.sh installs it)"; exit 1; }
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	      -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DVQ_FUZZ=ON -DVQ_BUILD_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	./scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: deps
	cmake -S . -B $(DEMO_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVQ_BUILD_BENCH=ON
	cmake --build $(DEMO_BUILD) -j $(JOBS) --target vqmicro run_stages dem_map
	/usr/bin/python3 bench/map_bench.py --build $(DEMO_BUILD) --size 2000 $(BENCH_ARGS)

# The library, its headers and CMake package, the tool, and the Python package
# vqmicro where the system's python3 finds it under PREFIX.
install: deps
	cmake -S . -B $(INSTALL_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVQ_BUILD_TESTS=OFF \
	      -DVQ_BUILD_PYTHON=ON -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(INSTALL_BUILD) -j $(JOBS)
	cmake --install $(INSTALL_BUILD)

# The plugin folder qgis/micro_structures with the package, built by pip, in its ext/.
qgis-plugin: deps
	VQMICRO_BUILD_JOBS=$(JOBS) ./scripts/qgis-plugin.sh $(PLUGIN_BUILD)

# The demo builds only the tool and the libraries it links, not the suites.
demo: deps
	cmake -S . -B $(DEMO_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(DEMO_BUILD) -j $(JOBS) --target vqmicro
	./scripts/demo.sh $(DEMO_BUILD)

# A measurement, not a test: seeded maps with planted structures, the
# analyser's results scored plain and refined (bench/quality/README.md).
quality: deps
	cmake -S . -B $(DEMO_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVQ_BUILD_BENCH=ON
	cmake --build $(DEMO_BUILD) -j $(JOBS) --target vq_quality
	$(DEMO_BUILD)/bench/quality/vq_quality $(QUALITY_ARGS)

clean:
	rm -rf build out
