# Entry points for a fresh Debian/Ubuntu machine:
#   make demo   installs the dependencies, builds, runs vqmicro on the bundled sample map
#   make test   installs the dependencies, builds with ASan + UBSan, runs every test
#   make install  builds a release with the Python package and installs it under PREFIX (/usr/local)
#   make qgis-plugin  builds the QGIS plugin's zip (QGIS: Install from ZIP) in build/qgis-plugin
#   make quality  runs the planted-structure benchmark and prints its table (QUALITY_ARGS: e.g. --seeds 2)

JOBS        ?= $(shell nproc 2>/dev/null || echo 2)
TEST_BUILD  ?= build/asan
DEMO_BUILD  ?= build/release
INSTALL_BUILD ?= build/install
PREFIX      ?= /usr/local
PLUGIN_BUILD ?= build/qgis-plugin

QUALITY_ARGS ?=

.PHONY: all deps test demo build install qgis-plugin quality clean

all: build

deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B $(DEMO_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(DEMO_BUILD) -j $(JOBS)

test: deps
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVQ_SANITIZE=ON \
	      -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DVQ_BUILD_PYTHON=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 QT_QPA_PLATFORM=offscreen \
	    ctest --output-on-failure --no-tests=error -j $(JOBS)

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
	cmake -S . -B $(DEMO_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(DEMO_BUILD) -j $(JOBS) --target vq_quality
	$(DEMO_BUILD)/bench/quality/vq_quality $(QUALITY_ARGS)

clean:
	rm -rf build out
