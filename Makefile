.PHONY: all bootstrap build test run bench stress clean

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	@scripts/build

test: build
	@scripts/test

# The application and what it embeds, not the tests; FRESH=1 starts the demo
# platform with new data.
run: bootstrap
	@scripts/build pellux
	@scripts/run $(if $(FRESH),--fresh)

bench: build
	@scripts/bench

stress: build
	@scripts/stress

clean:
	rm -rf build
