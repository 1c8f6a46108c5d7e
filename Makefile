# The commands of the README. The build itself is CMake's; PRESET picks one of CMakePresets.json.

PRESET ?= release
BUILD := build/$(PRESET)
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 600
SOURCES = $(shell find . -path ./build -prune -o \( -name '*.h' -o -name '*.cpp' \) -print)

configure = cmake --preset $(1) --log-level=WARNING >/dev/null
build = scripts/build $(1) $(JOBS) $(2)

.PHONY: all run test bench soak fuzz format check-format tidy clean

all:
	@scripts/need build
	@$(call build,$(PRESET),k41 veks)

run: all
	@scripts/need run
	@scripts/run $(BUILD)/k41 $(ARGS)

test:
	@scripts/need build test $(PRESET)
	@$(call build,$(PRESET),all)
	@ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --no-tests=error $(ARGS)

bench:
	@scripts/need build test bench
	@$(call build,release,benchmarks)
	@scripts/bench build/release $(ARGS)

soak:
	@scripts/need build test
	@$(call build,$(PRESET),soak)
	@scripts/soak $(BUILD)/soak $(JOBS) $(ARGS)

fuzz:
	@scripts/need build test fuzz
	@$(call build,fuzz,fuzzers)
	@scripts/fuzz build/fuzz $(JOBS) $(FUZZ_SECONDS) $(ARGS)

tidy:
	@scripts/need build test bench tidy
	@$(call configure,fuzz)
	@run-clang-tidy-19 -quiet -j $(JOBS) -p build/fuzz '^$(CURDIR)/(modem|rig|programs)/'

format:
	@scripts/need format
	@clang-format -i $(SOURCES)

check-format:
	@scripts/need format
	@clang-format --dry-run --Werror $(SOURCES)

clean:
	rm -rf build
