TavroDB = {
	["a"] = {
		["na